#include "tools/tqln7316/import/AzimuthConvention.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "scatter/ScatterFrame.h"

namespace tqln::tool {
namespace {

// Fewer samples than this on the measured side give no median to stand above.
constexpr std::size_t kFewestSamples = 8;

struct Peak {
  bool decides = false;
  bool towardSource = false;
  double thetaS = 0, phiS = 0;
};

// Where the largest sample of the measured side lies: nearer the specular
// direction (phi_i + 180) or its mirror across the normal's plane (phi_i).
Peak FindPeak(const MeasuredIncidence& m, MeasuredSide side) {
  Peak peak;
  if (m.thetaI < kAzimuthDecidableDeg) return peak;
  std::vector<double> values;
  const ScatterSample* top = nullptr;
  for (const ScatterSample& s : m.samples) {
    if ((s.thetaS < 90) != (side == MeasuredSide::kReflect) || s.thetaS == 90) continue;
    values.push_back(s.bsdf);
    if (top == nullptr || s.bsdf > top->bsdf) top = &s;
  }
  if (values.size() < kFewestSamples) return peak;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (!(top->bsdf > kAzimuthPeakContrast * *middle)) return peak;
  // The specular direction and its mirror, on the measured side.
  const double thetaPeak = side == MeasuredSide::kReflect ? m.thetaI : 180 - m.thetaI;
  const Direction at = SampleDirection(top->thetaS, top->phiS);
  const double toSpecular = AngleBetween(at, SampleDirection(thetaPeak, m.phiI + 180));
  const double toMirror = AngleBetween(at, SampleDirection(thetaPeak, m.phiI));
  peak.decides = true;
  peak.towardSource = toMirror < toSpecular;
  peak.thetaS = top->thetaS;
  peak.phiS = top->phiS;
  return peak;
}

}  // namespace

void TurnIncidenceAzimuths(std::vector<MeasuredIncidence>& measured) {
  for (MeasuredIncidence& m : measured) m.phiI = WrapDegrees(m.phiI + 180);
}

void RefusePeakTowardSource(const std::vector<MeasuredIncidence>& measured, MeasuredSide side, bool turned) {
  // Each file by itself: one whose decided peaks all lie toward phi_i,
  // even among files that are right. Within a file, one incidence with its
  // peak where it belongs settles it.
  std::map<std::string, bool> settled;  // file -> an incidence's peak lies at phi_i + 180
  for (const MeasuredIncidence& m : measured) {
    const Peak peak = FindPeak(m, side);
    if (peak.decides && !peak.towardSource) settled[m.file] = true;
  }
  const MeasuredIncidence* first = nullptr;
  Peak firstPeak;
  for (const MeasuredIncidence& m : measured) {
    if (settled.count(m.file) > 0) continue;
    const Peak peak = FindPeak(m, side);
    if (peak.decides) {
      first = &m;
      firstPeak = peak;
      break;
    }
  }
  if (first == nullptr) return;
  const std::string where = fmt::format("at incidence ({:g}, {:g}) the peak lies at theta_s {:g}, phi_s {:g}, toward "
                                        "phi_i rather than phi_i + 180",
                                        first->thetaI, first->phiI, firstPeak.thetaS, firstPeak.phiS);
  throw InputError(first->file, 0,
                   turned ? where + " even with --azimuth-convention detector: leave that option out"
                          : where + ": the file seems to give phi_i toward the detector; give --azimuth-convention "
                                    "detector to read it so");
}

}  // namespace tqln::tool
