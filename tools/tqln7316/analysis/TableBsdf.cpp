#include "tools/tqln7316/analysis/TableBsdf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"
#include "scatter/Incidence.h"
#include "scatter/SampleScatterDirection.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/RayArguments.h"

namespace tqln::tool {
namespace {

// Rings of |beta - beta0|: the first from 0 to kSmallestRing, then
// kRingsPerDecade to the decade up to 2, the largest distance on the disc.
constexpr double kSmallestRing = 1e-5;
constexpr int kRingsPerDecade = 40;
constexpr double kLargestDistance = 2.0;
const int kRingCount = 1 + static_cast<int>(std::ceil(kRingsPerDecade * std::log10(kLargestDistance / kSmallestRing)));

// Azimuths per column of a grid row at which each polar draw is tilted: the
// midpoints of equal steps of D = 360 u_az, each standing for its share of
// the azimuth draws. One per column, at its middle, stands for its 1/360 of
// the azimuth draws closely enough for rings 6 % wide: within a column the
// azimuth moves by about a degree, |beta - beta0| by a share of that.
constexpr int kAzimuthStepsPerColumn = 1;
constexpr int kAzimuthSteps = kAzimuthDrawSpan * kAzimuthStepsPerColumn;

// A point of a curve holds at least this many polar draws' worth of light,
// so that where the draws lie sparse (near the axis, in a wide last percent)
// their grain does not show as noise.
constexpr double kDrawsPerPoint = 16;
// A point of a curve counted from rays holds at least this many of them:
// their count then spreads by about a twentieth.
constexpr double kRaysPerPoint = 400;

const double kTanCutHalfWidth = std::tan(kCutHalfWidthDeg * kRadiansPerDegree);
// The area of a cut's part of a ring on the unit disc, summed over points of
// the ring: this many steps across each ring and along each of the cut's
// two sectors.
constexpr int kCutAreaRadialSteps = 8, kCutAreaAngleSteps = 120;

double RingEdge(int i) {
  return i == 0 ? 0.0 : kSmallestRing * std::pow(10.0, static_cast<double>(i - 1) / kRingsPerDecade);
}

// The ring of a distance. The logarithm is taken in single precision, which
// is ample for rings 6 % wide and several times quicker in the inner loop;
// a distance on a ring's very edge may fall into its neighbour.
const float kRingsPerLn = static_cast<float>(kRingsPerDecade / std::log(10.0));
const float kLnSmallestRing = static_cast<float>(std::log(kSmallestRing));
int RingOf(double rho) {
  if (!(rho >= kSmallestRing)) return 0;
  const int i = 1 + static_cast<int>((std::log(static_cast<float>(rho)) - kLnSmallestRing) * kRingsPerLn);
  return std::clamp(i, 1, kRingCount - 1);
}

// Area of the disc |beta - beta0| < rho that lies on the unit disc: the
// lens of two circles whose centres are s apart.
double DiscOnDisc(double rho, double s) {
  if (!(rho > 0)) return 0.0;
  if (s + rho <= 1) return kPi * rho * rho;
  if (rho >= 1 + s) return kPi;
  const double c1 = std::clamp((s * s + rho * rho - 1) / (2 * s * rho), -1.0, 1.0);
  const double c2 = std::clamp((s * s + 1 - rho * rho) / (2 * s), -1.0, 1.0);
  const double k = (-s + rho + 1) * (s + rho - 1) * (s - rho + 1) * (s + rho + 1);
  return rho * rho * std::acos(c1) + std::acos(c2) - 0.5 * std::sqrt(std::max(0.0, k));
}

// The azimuth of the candidate direction after the mirror of the quadrant:
// cos and sin of the table's azimuth times sl and sm.
double MirroredAzimuth(double phiDeg, double sl, double sm) {
  double phi = sl < 0 ? 180.0 - phiDeg : phiDeg;
  if (sm < 0) phi = -phi;
  phi = std::fmod(phi, 360.0);
  return phi < 0 ? phi + 360.0 : phi;
}

}  // namespace

DrawGeometry NodeGeometry(int number, double normalZ) {
  return IncidenceGeometry(NodePolarAngle(number), NodeAzimuthAngle(number), normalZ);
}

DrawGeometry IncidenceGeometry(double thetaDeg, double phiDeg, double normalZ) {
  double k[3];
  IncidenceDirection(thetaDeg, phiDeg, k);
  DrawGeometry g;
  g.ray = TracedRayFrame(k, normalZ);
  g.incidence = ClassifyIncidence(g.ray.l, g.ray.m, g.ray.n);
  return g;
}

double Beta0(const DrawGeometry& g) { return std::sqrt(g.ray.l * g.ray.l + g.ray.m * g.ray.m); }

RingLight TableRingLight(const ScatterTable& table, const DrawGeometry& geo) {
  RingLight light;
  light.share.assign(static_cast<std::size_t>(kRingCount), 0.0);
  light.moment.assign(static_cast<std::size_t>(kRingCount), 0.0);
  for (int c = 0; c < kCutCount; ++c) {
    light.cutShare[c].assign(static_cast<std::size_t>(kRingCount), 0.0);
    light.cutMoment[c].assign(static_cast<std::size_t>(kRingCount), 0.0);
  }
  // The azimuth of each step of each grid row, worked out once per row.
  std::vector<std::vector<double>> rowPhi(kAzimuthRowCount);
  const auto azimuths = [&](int row) -> const std::vector<double>& {
    auto& phi = rowPhi[static_cast<std::size_t>(row)];
    if (phi.empty()) {
      for (int j = 0; j < kAzimuthSteps; ++j) phi.push_back(AzimuthAngle(table.azimuth[row], (j + 0.5) / kAzimuthStepsPerColumn));
    }
    return phi;
  };

  // Which cut a candidate's beta - beta0 falls in: within the cut's half
  // width of an axis; on the axes' diagonals neither.
  const auto cutOf = [](double bx, double by) -> std::array<double, kCutCount> {
    if (std::fabs(by) <= kTanCutHalfWidth * std::fabs(bx)) return {1.0, 0.0};
    if (std::fabs(bx) <= kTanCutHalfWidth * std::fabs(by)) return {0.0, 1.0};
    return {0.0, 0.0};
  };
  // At normal incidence |beta - beta0| = sin(theta) and the side test
  // depends on theta alone, for every azimuth: one step stands for all. The
  // cut a step's azimuth falls in is the same at every theta, so each row's
  // share of steps in each cut is worked out once, at a probe angle.
  constexpr double kCutProbeDeg = 10;
  const bool normal = geo.ray.l == 0 && geo.ray.m == 0;
  const int steps = normal ? 1 : kAzimuthSteps;
  std::vector<std::optional<std::array<double, kCutCount>>> rowCuts(kAzimuthRowCount);
  const auto cutsOfRow = [&](int row) -> const std::array<double, kCutCount>& {
    auto& cuts = rowCuts[static_cast<std::size_t>(row)];
    if (!cuts) {
      cuts.emplace(std::array<double, kCutCount>{0.0, 0.0});
      const std::vector<double>& phi = azimuths(row);
      for (int j = 0; j < kAzimuthSteps; ++j) {
        AttemptSteps step{};
        TiltCandidate(kCutProbeDeg, phi[static_cast<std::size_t>(j)], geo.incidence, geo.ray, step);
        const std::array<double, kCutCount> in = cutOf(step.x, step.y);
        for (int c = 0; c < kCutCount; ++c) (*cuts)[c] += in[c] / kAzimuthSteps;
      }
    }
    return *cuts;
  };
  const DrawnDistribution polar = DrawnPolarAngles(table.polar);
  light.redrawn = polar.redrawn;
  double accepted = 0;
  for (std::size_t i = 0; i < polar.values.size(); ++i) {
    const double theta = polar.values[i];
    // Each azimuth step stands for an equal share of the azimuth draws.
    const double weight = polar.weights[i] / steps;
    const int row = AzimuthRowFor(theta);
    if (row == kLastAzimuthRow) light.row50 += polar.weights[i];
    const std::vector<double>& phi = azimuths(row);
    for (int j = 0; j < steps; ++j) {
      // The candidate exactly as an attempt tilts and judges it.
      AttemptSteps step{};
      TiltCandidate(theta, phi[static_cast<std::size_t>(j)], geo.incidence, geo.ray, step);
      if (JudgeCandidate(step, geo.ray, true) != AttemptOutcome::kAccepted) continue;
      accepted += weight;
      const double bx = step.x - geo.ray.l, by = step.y - geo.ray.m;
      const double rho = std::sqrt(bx * bx + by * by);
      const auto ring = static_cast<std::size_t>(RingOf(rho));
      light.share[ring] += weight;
      light.moment[ring] += weight * rho;
      const std::array<double, kCutCount> in = normal ? cutsOfRow(row) : cutOf(bx, by);
      for (int c = 0; c < kCutCount; ++c) {
        light.cutShare[c][ring] += weight * in[c];
        light.cutMoment[c][ring] += weight * in[c] * rho;
      }
    }
  }
  light.accepted = accepted;
  if (accepted > 0) {
    for (double& v : light.share) v /= accepted;
    for (double& v : light.moment) v /= accepted;
    for (int c = 0; c < kCutCount; ++c) {
      for (double& v : light.cutShare[c]) v /= accepted;
      for (double& v : light.cutMoment[c]) v /= accepted;
    }
  }
  return light;
}

int BsdfRingCount() { return kRingCount; }

int BsdfRingOf(double rho) { return RingOf(rho); }

RingLight CountedRingLight(const std::vector<std::uint64_t>& counts, const std::vector<double>& rhoSums) {
  RingLight light;
  light.share.assign(static_cast<std::size_t>(kRingCount), 0.0);
  light.moment.assign(static_cast<std::size_t>(kRingCount), 0.0);
  double total = 0;
  for (const std::uint64_t c : counts) total += static_cast<double>(c);
  // No ray counted: no light, and no curve (CurveOf skips it).
  if (!(total > 0)) return light;
  for (std::size_t i = 0; i < counts.size() && i < light.share.size(); ++i) {
    light.share[i] = static_cast<double>(counts[i]) / total;
    light.moment[i] = rhoSums[i] / total;
  }
  light.accepted = 1;
  return light;
}

double RingAreaOnDisc(double rhoLo, double rhoHi, double beta0) { return DiscOnDisc(rhoHi, beta0) - DiscOnDisc(rhoLo, beta0); }

namespace {

// The BSDF of the light that `pick` takes from each part (its shares and
// moments per ring), over the area `areaOf` gives each group of rings.
// Each point holds at least `pointShare` of the light.
template <typename Area, typename Pick>
std::vector<BsdfPoint> CurveOf(const std::vector<BsdfPart>& parts, Area areaOf, Pick pick, double pointShare) {
  std::vector<double> share(static_cast<std::size_t>(kRingCount), 0.0), moment(share);
  double total = 0;
  for (const BsdfPart& part : parts) {
    if (part.light == nullptr || part.light->accepted <= 0) continue;
    const auto& [partShare, partMoment] = pick(*part.light);
    for (int i = 0; i < kRingCount; ++i) {
      share[static_cast<std::size_t>(i)] += part.scale * partShare[static_cast<std::size_t>(i)];
      moment[static_cast<std::size_t>(i)] += part.scale * partMoment[static_cast<std::size_t>(i)];
    }
    total += part.scale;
  }
  struct Group {
    int first, last;
    double share, moment;
  };
  std::vector<Group> groups;
  const double least = total * pointShare;
  Group open{-1, -1, 0, 0};
  for (int i = 0; i < kRingCount; ++i) {
    const double s = share[static_cast<std::size_t>(i)];
    if (open.first < 0) {
      // A point begins where light is.
      if (!(s > 0)) continue;
      open = Group{i, i, 0, 0};
    }
    open.last = i;
    open.share += s;
    open.moment += moment[static_cast<std::size_t>(i)];
    if (open.share >= least) {
      groups.push_back(open);
      open = Group{-1, -1, 0, 0};
    }
  }
  // What light is left over at the far end joins the last point.
  if (open.first >= 0 && open.share > 0) {
    if (groups.empty()) {
      groups.push_back(open);
    } else {
      Group& last = groups.back();
      last.share += open.share;
      last.moment += open.moment;
      last.last = open.last;
    }
  }
  std::vector<BsdfPoint> points;
  for (const Group& group : groups) {
    const double area = areaOf(RingEdge(group.first), RingEdge(group.last + 1));
    if (!(area > 0)) continue;
    points.push_back(BsdfPoint{group.moment / group.share, group.share / area});
  }
  return points;
}

}  // namespace

std::vector<BsdfPoint> BsdfCurve(const std::vector<BsdfPart>& parts, double beta0) {
  return CurveOf(parts, [beta0](double lo, double hi) { return RingAreaOnDisc(lo, hi, beta0); },
                 [](const RingLight& l) { return std::tie(l.share, l.moment); }, kDrawsPerPoint / kRandMax);
}

std::vector<BsdfPoint> CountedBsdfCurve(const BsdfPart& part, double beta0, double rays) {
  if (!(rays > 0)) return {};
  return CurveOf({part}, [beta0](double lo, double hi) { return RingAreaOnDisc(lo, hi, beta0); },
                 [](const RingLight& l) { return std::tie(l.share, l.moment); }, std::min(1.0, kRaysPerPoint / rays));
}

namespace {

// The area of the cut's part of the ring rhoLo <= |beta - beta0| < rhoHi
// that lies on the unit disc, by the midpoint rule; exact for a ring wholly
// on the disc, whose cut holds its even share.
double CutAreaOnDisc(double rhoLo, double rhoHi, const DrawGeometry& g, BsdfCut cut) {
  const double share = 4 * kCutHalfWidthDeg / 360.0;
  if (Beta0(g) + rhoHi <= 1) return share * RingAreaOnDisc(rhoLo, rhoHi, 0.0);
  const double axis = cut == BsdfCut::kAlongX ? 0.0 : 90.0;
  const double dRho = (rhoHi - rhoLo) / kCutAreaRadialSteps;
  const double dAngle = 2 * kCutHalfWidthDeg / kCutAreaAngleSteps * kRadiansPerDegree;
  double area = 0;
  for (int i = 0; i < kCutAreaRadialSteps; ++i) {
    const double rho = rhoLo + (i + 0.5) * dRho;
    for (int side = 0; side < 2; ++side) {
      for (int j = 0; j < kCutAreaAngleSteps; ++j) {
        const double a = (axis + 180.0 * side - kCutHalfWidthDeg) * kRadiansPerDegree + (j + 0.5) * dAngle;
        const double x = g.ray.l + rho * std::cos(a), y = g.ray.m + rho * std::sin(a);
        if (x * x + y * y <= 1) area += rho * dRho * dAngle;
      }
    }
  }
  return area;
}

}  // namespace

std::vector<BsdfPoint> BsdfCutCurve(const std::vector<BsdfPart>& parts, const DrawGeometry& geometry, BsdfCut cut) {
  const auto c = static_cast<std::size_t>(cut);
  return CurveOf(parts, [&](double lo, double hi) { return CutAreaOnDisc(lo, hi, geometry, cut); },
                 [c](const RingLight& l) { return std::tie(l.cutShare[c], l.cutMoment[c]); }, kDrawsPerPoint / kRandMax);
}

double CutDifference(const std::vector<BsdfPart>& parts, const DrawGeometry& geometry) {
  // Rings are taken together until each group holds this share of the
  // cuts' light: fine rings alone hold few draws and differ by their grain.
  constexpr double kGroupShare = 0.02;
  std::vector<std::array<double, kCutCount>> shares(static_cast<std::size_t>(kRingCount), {0.0, 0.0});
  double total = 0;
  for (int i = 0; i < kRingCount; ++i) {
    for (const BsdfPart& part : parts) {
      if (part.light == nullptr || part.light->accepted <= 0) continue;
      for (int c = 0; c < kCutCount; ++c) shares[static_cast<std::size_t>(i)][c] += part.scale * part.light->cutShare[c][static_cast<std::size_t>(i)];
    }
    total += shares[static_cast<std::size_t>(i)][0] + shares[static_cast<std::size_t>(i)][1];
  }
  if (!(total > 0)) return 0.0;  // no light in either cut: nothing differs
  double weighted = 0, light = 0;
  std::array<double, kCutCount> group = {0.0, 0.0};
  int first = 0;
  for (int i = 0; i < kRingCount; ++i) {
    group[0] += shares[static_cast<std::size_t>(i)][0];
    group[1] += shares[static_cast<std::size_t>(i)][1];
    const double groupLight = group[0] + group[1];
    if (groupLight < kGroupShare * total && i + 1 < kRingCount) continue;
    const double x = group[0] / CutAreaOnDisc(RingEdge(first), RingEdge(i + 1), geometry, BsdfCut::kAlongX);
    const double y = group[1] / CutAreaOnDisc(RingEdge(first), RingEdge(i + 1), geometry, BsdfCut::kAlongY);
    // A group off the disc in one cut (no area) says nothing.
    if (x + y > 0 && std::isfinite(x + y)) {
      weighted += groupLight * std::fabs(x - y) / ((x + y) / 2);
      light += groupLight;
    }
    group = {0.0, 0.0};
    first = i + 1;
  }
  return light > 0 ? weighted / light : 0.0;
}

double LogLogSlope(const std::vector<BsdfPoint>& points, double rhoLo, double rhoHi) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const BsdfPoint& p : points) {
    if (p.rho < rhoLo || p.rho > rhoHi || !(p.bsdf > 0)) continue;
    const double x = std::log(p.rho), y = std::log(p.bsdf);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  if (n < 3) return std::numeric_limits<double>::quiet_NaN();
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

AzimuthMap TableAzimuthMap(const ScatterTable& table, double sl, double sm) {
  AzimuthMap map;
  const DrawnDistribution polar = DrawnPolarAngles(table.polar);
  for (std::size_t i = 0; i < polar.values.size(); ++i) {
    map.bandShare[static_cast<std::size_t>(AzimuthRowFor(polar.values[i]))] += polar.weights[i];
  }
  constexpr double kBinDegrees = 360.0 / kAzimuthMapBins;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    double* density = &map.density[static_cast<std::size_t>(r) * kAzimuthMapBins];
    // A band that no draw reaches has no azimuth to show.
    if (!(map.bandShare[static_cast<std::size_t>(r)] > 0)) {
      std::fill(density, density + kAzimuthMapBins, std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    const DrawnDistribution azimuth = DrawnAzimuths(table.azimuth[r]);
    for (std::size_t i = 0; i < azimuth.values.size(); ++i) {
      const double phi = MirroredAzimuth(azimuth.values[i], sl, sm);
      const int bin = std::clamp(static_cast<int>(phi / kBinDegrees), 0, kAzimuthMapBins - 1);
      density[bin] += azimuth.weights[i] * kAzimuthMapBins;
    }
  }
  return map;
}

AzimuthMap BlendAzimuthMaps(const std::vector<const AzimuthMap*>& maps, const std::vector<double>& weights) {
  AzimuthMap blend;
  double weightSum = 0;
  for (const double w : weights) weightSum += w;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    double light = 0;
    for (std::size_t i = 0; i < maps.size(); ++i) light += weights[i] * maps[i]->bandShare[static_cast<std::size_t>(r)];
    blend.bandShare[static_cast<std::size_t>(r)] = weightSum > 0 ? light / weightSum : 0.0;
    for (int bin = 0; bin < kAzimuthMapBins; ++bin) {
      double sum = 0;
      for (std::size_t i = 0; i < maps.size(); ++i) {
        const double share = weights[i] * maps[i]->bandShare[static_cast<std::size_t>(r)];
        if (share > 0) sum += share * maps[i]->At(r, bin);
      }
      blend.density[static_cast<std::size_t>(r) * kAzimuthMapBins + bin] =
          light > 0 ? sum / light : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return blend;
}

}  // namespace tqln::tool
