/*
 * Two separate tests turn the fit's figures into doubts: whether samples pin its parameters, and
 * how far it misses them. Both weigh the result by fitShare, the part of the light the fit
 * supplies, so one incidence can gain two reasons, one reason and a note, or nothing.
 */
#include "tools/tqln7316/import/VerdictFit.h"

#include <fmt/format.h>

#include "tools/tqln7316/import/FitTrust.h"

namespace tqln::tool {

void JudgeFit(const IncidenceFunction& f, IncidenceVerdict& verdict) {
  const std::vector<std::string> degenerate = DegenerateFitReasons(f);
  std::string why;
  for (const std::string& r : degenerate) why += (why.empty() ? "" : ", ") + r;
  // The limit is strict: a degenerate fit supplying 8 % of the light becomes a reason, one
  // supplying 3 % or exactly 5 % only a note.
  if (!degenerate.empty() && f.fitShare > kDegenerateShare) {
    verdict.reasons.push_back({VerdictCheck::kFit,
                               fmt::format("the fit is degenerate ({}) and supplies {:.1f} % of the light (more than "
                                           "{:g} %): no sample pins down what it fills",
                                           why, 100 * f.fitShare, 100 * kDegenerateShare),
                               "measure where it fills (near the specular beam, beyond the measured range), or give "
                               "--fit abg",
                               {{"fit_share", f.fitShare}, {"limit", kDegenerateShare}}});
  } else if (!degenerate.empty()) {
    verdict.notes.push_back(fmt::format("the fit is degenerate ({}), but supplies only {:.2f} % of the light", why,
                                        100 * f.fitShare));
  }
  const double noise = f.evidence.noiseLog, misfit = f.evidence.misfitLog;
  // All three bounds must be passed. With noise 0.01 the noise bound is 0.03, so kCloseFit's 0.05
  // decides; with noise 0.04 the bound is 0.12 and a misfit of 0.10 passes unremarked.
  if (misfit > kFitNoise * noise && misfit > kCloseFit && f.fitShare > kMissedShare) {
    verdict.reasons.push_back(
        {VerdictCheck::kFit,
         fmt::format("the fit misses the samples by {:.1f} % in ln BSDF (a typical sample's), {:.3g} times their "
                     "noise ({:.1f} %, from neighbouring samples), and supplies {:.1f} % of the light (more than {:g} %)",
                     100 * misfit, misfit / noise, 100 * noise, 100 * f.fitShare, 100 * kMissedShare),
         f.fit.model.kind == ModelKind::kAbg ? "give --fit harvey-shack, or measure where it fills"
                                             : "give --fit abg, or measure where it fills",
         {{"misfit_log", misfit}, {"noise", noise}, {"fit_share", f.fitShare}, {"limit", kMissedShare}}});
  }
}

}  // namespace tqln::tool
