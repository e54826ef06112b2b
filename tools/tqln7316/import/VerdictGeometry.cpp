#include "tools/tqln7316/import/VerdictGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/NearestSamples.h"
#include "tools/tqln7316/import/VerdictUnits.h"

namespace tqln::tool {
namespace {

// The samples nearest a predicted direction whose spacing gives the step
// there.
constexpr std::size_t kStepSamples = 4;

bool OnSide(const ScatterSample& s, MeasuredSide side) {
  return s.thetaS != 90 && (s.thetaS < 90) == (side == MeasuredSide::kReflect);
}

// The samples of the measured side, lone ones left out, and where each
// lies; what a peak is looked for among.
class SidePeaks {
 public:
  SidePeaks(const MeasuredIncidence& m, MeasuredSide side, const std::vector<LoneSample>& lone) : m_(m) {
    std::set<std::size_t> alone;
    for (const LoneSample& s : lone) alone.insert(s.index);
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
      if (!OnSide(m.samples[i], side) || alone.count(i) > 0) continue;
      index_.push_back(i);
      directions_.push_back(SampleDirection(m.samples[i].thetaS, m.samples[i].phiS));
    }
    if (index_.empty()) return;
    std::vector<double> values;
    for (std::size_t i : index_) values.push_back(m.samples[i].bsdf);
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    median_ = *middle;
    nearest_.emplace(directions_, 1);
  }

  std::size_t Count() const { return index_.size(); }
  double Median() const { return median_; }
  const ScatterSample& Sample(std::size_t k) const { return m_.samples[index_[k]]; }
  const Direction& At(std::size_t k) const { return directions_[k]; }

  // How far from `p` a peak predicted there may lie: the angle to the
  // nearest sample (the edge of a core about it), up to kLargestCoreDeg,
  // and kPeakSteps of the spacing of the samples nearest it.
  double Zone(const Direction& p) const {
    std::vector<std::pair<double, std::size_t>> by(directions_.size());
    for (std::size_t k = 0; k < directions_.size(); ++k) by[k] = {AngleBetween(p, directions_[k]), k};
    const std::size_t n = std::min(kStepSamples, by.size());
    std::partial_sort(by.begin(), by.begin() + static_cast<std::ptrdiff_t>(n), by.end());
    double step = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<std::size_t> next = nearest_->Nearest(by[i].second, 1);
      if (!next.empty()) step = std::max(step, AngleBetween(directions_[by[i].second], directions_[next.front()]));
    }
    return std::min(by.front().first, kLargestCoreDeg) + kPeakSteps * step;
  }

  // The largest sample within `zone` of `p`, if any.
  std::optional<std::size_t> LargestWithin(const Direction& p, double zone) const {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < directions_.size(); ++k) {
      if (AngleBetween(p, directions_[k]) > zone) continue;
      if (!best || Sample(k).bsdf > Sample(*best).bsdf) best = k;
    }
    return best;
  }

  // Whether the largest sample within `zone` of `p` is a peak there, not
  // the slope of one beyond it: nothing within twice the zone stands above
  // it. A broad lobe read with the other azimuth convention is high at the
  // specular direction too, but rises away from it.
  bool PeaksWithin(const Direction& p, double zone) const {
    const std::optional<std::size_t> inner = LargestWithin(p, zone), outer = LargestWithin(p, 2 * zone);
    return inner && outer && Sample(*inner).bsdf >= Sample(*outer).bsdf;
  }

  std::size_t Largest() const {
    std::size_t best = 0;
    for (std::size_t k = 1; k < index_.size(); ++k) {
      if (Sample(k).bsdf > Sample(best).bsdf) best = k;
    }
    return best;
  }

  // The median of the samples `radius` +- `width` from `centre`, those
  // within `width` of `away` left out: the level of a lobe about `centre`
  // as far out as `away` lies. NaN with none.
  double RingMedian(const Direction& centre, double radius, double width, const Direction& away) const {
    std::vector<double> ring;
    for (std::size_t k = 0; k < directions_.size(); ++k) {
      if (std::fabs(AngleBetween(centre, directions_[k]) - radius) > width) continue;
      if (AngleBetween(away, directions_[k]) <= width) continue;
      ring.push_back(Sample(k).bsdf);
    }
    if (ring.empty()) return NAN;
    const auto middle = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
    std::nth_element(ring.begin(), middle, ring.end());
    return *middle;
  }

 private:
  const MeasuredIncidence& m_;
  std::vector<std::size_t> index_;
  std::vector<Direction> directions_;
  double median_ = 0;
  std::optional<NearestSamples> nearest_;
};

// Where a sample lies, in the file's own terms: signed theta_s for in-plane
// data (positive on the source's side), theta_s and phi_s otherwise.
std::string Where(const ScatterSample& s, const MeasuredIncidence& m) {
  if (!m.signedInPlane) return fmt::format("theta_s {:.3g}, phi_s {:.3g}", s.thetaS, s.phiS);
  const bool sourceSide = std::fabs(std::remainder(s.phiS - m.phiI, 360.0)) < 90;
  return fmt::format("theta_s {:+.3g} (the file's signed angles)", sourceSide ? s.thetaS : -s.thetaS);
}

// The directions an incidence predicts a peak at, in the sample's frame.
struct Predicted {
  Direction specular, mirror, normal;
  double specularTheta, specularPhi;
};

Predicted PredictedOf(const MeasuredIncidence& m, MeasuredSide side) {
  const bool reflect = side == MeasuredSide::kReflect;
  const double theta = reflect ? m.thetaI : 180 - m.thetaI;
  return {SampleDirection(theta, m.phiI + 180), SampleDirection(theta, m.phiI), SampleDirection(reflect ? 0 : 180, 0),
          theta, WrapDegrees(m.phiI + 180)};
}

// The names of the angle columns as the header gives them, for the advice
// on their order.
std::string ColumnNames(const ReadRecord* record) {
  std::string names;
  for (const char* role : {"theta_i", "phi_i", "theta_s", "phi_s"}) {
    if (const ColumnRecord* c = ColumnOf(record, role)) {
      names += fmt::format("{}{} \"{}\"", names.empty() ? "" : ", ", role, c->name);
    }
  }
  return names;
}

std::string NowhereAction(const MeasuredIncidence& m, const ReadRecord* record) {
  if (record == nullptr) return "is the incidence the one measured?";
  if (record->layout == "goniometer") {
    return fmt::format("is the incidence (#intheta {:g}, #inphi {:g}) the one measured?", m.thetaI, m.phiI);
  }
  return fmt::format("are the columns in the order the header names them ({})? Name them with --columns "
                     "THETA_I,PHI_I,THETA_S,PHI_S,VALUE",
                     ColumnNames(record));
}

// The peak toward phi_i rather than phi_i + 180.
VerdictReason TowardPhiI(const MeasuredIncidence& m, const ScatterSample& peak, const GeometryContext& c,
                         const Predicted& p) {
  VerdictReason r{VerdictCheck::kGeometry, {}, {}, {}};
  if (m.signedInPlane) {
    r.finding = fmt::format("the peak lies at {}, on the source's side of the normal, where the specular reflection of "
                            "theta_i {:g} lies at theta_s {:+g}",
                            Where(peak, m), m.thetaI, -p.specularTheta);
    r.action = c.turned ? "leave out --azimuth-convention detector"
                        : "the file signs its angles the other way: give --azimuth-convention detector, which reads them "
                          "so";
  } else {
    r.finding = fmt::format("the peak lies at {}, toward phi_i rather than phi_i + 180{}", Where(peak, m),
                            c.turned ? " even with --azimuth-convention detector" : "");
    r.action = c.turned ? "leave that option out"
                        : "the file seems to give phi_i toward the detector: give --azimuth-convention detector to read "
                          "it so";
  }
  return r;
}

}  // namespace

void JudgeGeometry(const MeasuredIncidence& m, const std::vector<LoneSample>& lone, const GeometryContext& c,
                   IncidenceVerdict& verdict) {
  const SidePeaks peaks(m, c.side, lone);
  if (peaks.Count() < kFewestPeakSamples) return;
  const Predicted p = PredictedOf(m, c.side);
  const double median = peaks.Median();
  auto clear = [&](double value) { return value > kPeakContrast * median; };
  const double zoneS = peaks.Zone(p.specular);
  // A prediction whose zone meets the specular direction's says nothing
  // apart from it.
  auto apart = [&](const Direction& q) { return AngleBetween(q, p.specular) > zoneS + peaks.Zone(q); };
  const std::optional<std::size_t> atS = peaks.LargestWithin(p.specular, zoneS);
  const std::size_t top = peaks.Largest();
  const ScatterSample& peak = peaks.Sample(top);

  if (atS && clear(peaks.Sample(*atS).bsdf) && peaks.PeaksWithin(p.specular, zoneS)) {
    // Where it must be. A second peak toward the source stands above the
    // lobe's wing as far out: a retro-reflection peak.
    if (apart(p.mirror)) {
      const double zoneM = peaks.Zone(p.mirror);
      const std::optional<std::size_t> atM = peaks.LargestWithin(p.mirror, zoneM);
      if (atM) {
        const double wing = peaks.RingMedian(p.specular, AngleBetween(p.specular, p.mirror), zoneM, p.mirror);
        const double value = peaks.Sample(*atM).bsdf;
        if (clear(value) && value > kPeakRise * wing) {
          verdict.notes.push_back(fmt::format(
              "a second peak at {}, toward the source, {:.3g} times the median sample and {:.3g} times the lobe's "
              "wing as far from the specular direction: a retro-reflection peak, kept (were it the specular peak, "
              "phi_i would point toward the detector)",
              Where(peaks.Sample(*atM), m), value / median, value / wing));
          return;
        }
      }
    }
    if (top != *atS && AngleBetween(peaks.At(top), p.specular) > zoneS) {
      const double wing = peaks.RingMedian(p.specular, AngleBetween(p.specular, peaks.At(top)), peaks.Zone(peaks.At(top)),
                                           peaks.At(top));
      if (peak.bsdf > kPeakRise * wing) {
        verdict.notes.push_back(fmt::format("the largest sample lies at {}, {:.3g} times the specular peak's, away from "
                                            "it: a second peak, kept",
                                            Where(peak, m), peak.bsdf / peaks.Sample(*atS).bsdf));
      }
    }
    return;
  }
  if (!clear(peak.bsdf)) return;  // matte or flat: no peak to place

  // A clear peak away from the specular direction: what puts it there.
  const auto figures = [&](double predictedTheta, double predictedPhi) {
    return std::vector<std::pair<std::string, double>>{{"peak_theta_s", peak.thetaS},
                                                       {"peak_phi_s", peak.phiS},
                                                       {"specular_theta_s", p.specularTheta},
                                                       {"specular_phi_s", p.specularPhi},
                                                       {"predicted_theta_s", predictedTheta},
                                                       {"predicted_phi_s", predictedPhi},
                                                       {"from_specular_deg", AngleBetween(peaks.At(top), p.specular)},
                                                       {"within_deg", zoneS},
                                                       {"contrast", peak.bsdf / median}};
  };
  // A prediction explains the peak when the peak lies within its zone and
  // nearer it than the specular direction: on a coarse grid at a small
  // incidence the zones may overlap, but the specular direction was found
  // no peak. Of two that explain it, the nearer is said.
  const double fromS = AngleBetween(peaks.At(top), p.specular);
  auto explains = [&](const Direction& q) {
    const double fromQ = AngleBetween(peaks.At(top), q);
    return fromQ <= peaks.Zone(q) && fromQ < fromS;
  };
  // Radians read as degrees put every polar angle within pi/2, and the
  // specular peak at the incidence's angle in radians: the data all lie by
  // the normal, and that says more than the peak's place among them.
  bool radians = true;
  for (std::size_t k = 0; k < peaks.Count(); ++k) {
    const double fromNormal = std::min(peaks.Sample(k).thetaS, 180 - peaks.Sample(k).thetaS);
    radians = radians && fromNormal <= kRadiansRightAngle;
  }
  const double inRadians = p.specularTheta <= 90 ? m.thetaI * kRadiansPerDegree : 180 - m.thetaI * kRadiansPerDegree;
  const Direction radiansAt = SampleDirection(inRadians, peak.phiS);
  const bool towardPhiI = explains(p.mirror), atNormal = explains(p.normal);
  const bool mirrorNearer =
      AngleBetween(peaks.At(top), p.mirror) <= AngleBetween(peaks.At(top), p.normal);
  std::size_t explained = 0;
  if (radians && explains(radiansAt)) {
    verdict.reasons.push_back({VerdictCheck::kGeometry,
                               fmt::format("the peak lies at {}, the incidence's {:g} degrees in radians: the scatter "
                                           "angles seem to be radians read as degrees",
                                           Where(peak, m), m.thetaI),
                               RadiansAction(c.record, "theta_s"), figures(inRadians, peak.phiS)});
    ++explained;
  } else if (towardPhiI && (!atNormal || mirrorNearer)) {
    VerdictReason r = TowardPhiI(m, peak, c, p);
    r.figures = figures(p.specularTheta, WrapDegrees(m.phiI));
    verdict.reasons.push_back(std::move(r));
    ++explained;
  } else if (atNormal) {
    verdict.reasons.push_back({VerdictCheck::kGeometry,
                               fmt::format("the peak lies at {}, at the normal, not at the specular direction theta_s "
                                           "{:g}: theta_s seems measured from the specular ray rather than from the "
                                           "surface normal",
                                           Where(peak, m), p.specularTheta),
                               "give theta_s from the surface normal", figures(c.side == MeasuredSide::kReflect ? 0 : 180, 0)});
    ++explained;
  }
  if (explained == 0) {
    verdict.reasons.push_back({VerdictCheck::kGeometry,
                               fmt::format("the peak lies at {}, {:.3g} degrees from the specular direction (theta_s "
                                           "{:g}, phi_s {:g}), where no reading of the incidence ({:g}, {:g}) puts it",
                                           Where(peak, m), AngleBetween(peaks.At(top), p.specular), p.specularTheta,
                                           p.specularPhi, m.thetaI, m.phiI),
                               NowhereAction(m, c.record), figures(p.specularTheta, p.specularPhi)});
  }
}

void JudgeLoneSamples(const MeasuredIncidence& m, const std::vector<LoneSample>& lone, IncidenceVerdict& verdict) {
  const LoneSample* first = nullptr;
  long long count = 0;
  for (const LoneSample& s : lone) {
    const ScatterSample& at = m.samples[s.index];
    if (!s.explained.empty()) {
      verdict.notes.push_back(fmt::format("the sample at theta_s {:g}, phi_s {:g} (line {}) stands {:.3g} times above "
                                          "its nearest samples: {}; kept",
                                          at.thetaS, at.phiS, at.line, s.ratio, s.explained));
      continue;
    }
    if (first == nullptr) first = &s;
    ++count;
  }
  if (first == nullptr) return;
  const ScatterSample& at = m.samples[first->index];
  verdict.reasons.push_back(
      {VerdictCheck::kGeometry,
       fmt::format("{} over {:g} times the largest of {} {} nearest samples, where no peak is explained (neither "
                   "the specular direction nor a diffraction order repeated at one offset from it), the first at line "
                   "{}: theta_s {:g}, phi_s {:g}, BSDF {:.4g} /sr, {:.3g} times its neighbours",
                   count == 1 ? std::string("a sample stands") : fmt::format("{} samples stand", count), kOutlierRatio,
                   count == 1 ? "its" : "their", kOutlierNeighbours, at.line, at.thetaS, at.phiS, at.bsdf, first->ratio),
       "correct the file, or give --drop-outliers to leave such samples out",
       {{"lone_samples", static_cast<double>(count)}, {"ratio", first->ratio}, {"limit", kOutlierRatio}}});
}

void JudgeSampleCount(const MeasuredIncidence& m, const std::vector<MeasuredIncidence>& measured,
                      const GeometryContext& c, IncidenceVerdict& verdict) {
  auto onSide = [&](const MeasuredIncidence& x, MeasuredSide side) {
    long long n = 0;
    for (const ScatterSample& s : x.samples) n += OnSide(s, side);
    return n;
  };
  const long long here = onSide(m, c.side);
  if (here >= kMinFitPoints) return;
  const bool reflect = c.side == MeasuredSide::kReflect;
  const char* sideName = reflect ? "reflected" : "transmitted";
  if (here == 0) {
    const long long other = onSide(m, reflect ? MeasuredSide::kTransmit : MeasuredSide::kReflect);
    verdict.reasons.push_back(
        {VerdictCheck::kGeometry, fmt::format("no samples on the {} side", sideName),
         other > 0 ? fmt::format("its {} lie on the {} side: {}", other, reflect ? "transmitted" : "reflected",
                                 reflect ? "give --side transmit" : "leave out --side transmit")
                   : std::string("it holds no sample to fit"),
         {{"samples", 0}}});
    return;
  }
  // Rows that make many sparse incidences hold the incidence in another
  // column than the header says.
  long long incidences = 0, sparse = 0, samples = 0;
  for (const MeasuredIncidence& x : measured) {
    if (x.file != m.file) continue;
    ++incidences;
    samples += static_cast<long long>(x.samples.size());
    sparse += onSide(x, c.side) < kMinFitPoints;
  }
  const bool columns = c.record != nullptr && c.record->layout != "goniometer";
  std::string action = "measure more directions, or leave this incidence out";
  if (columns && incidences > 1 && 2 * sparse > incidences) {
    action = fmt::format("the file's rows make {} incidences of {:.3g} samples on average: are the incidence's columns "
                         "the ones the header names ({})? Name them with --columns THETA_I,PHI_I,THETA_S,PHI_S,VALUE",
                         incidences, static_cast<double>(samples) / static_cast<double>(incidences), ColumnNames(c.record));
  }
  verdict.reasons.push_back({VerdictCheck::kGeometry,
                             fmt::format("{} on the {} side, too few to fit (at least {})",
                                         here == 1 ? std::string("1 sample") : fmt::format("{} samples", here), sideName,
                                         kMinFitPoints),
                             action, {{"samples", static_cast<double>(here)}, {"limit", kMinFitPoints}}});
}

}  // namespace tqln::tool
