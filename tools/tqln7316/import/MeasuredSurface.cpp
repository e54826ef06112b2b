#include "tools/tqln7316/import/MeasuredSurface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/Triangulation.h"

namespace tqln::tool {
namespace {

constexpr double kTwoPi = 2 * kPi;
// The polar grid: rho from 1e-5 (far inside any instrument's core) to 2
// (the largest distance of two points of the unit disc) in steps of 2 %,
// psi in steps of one degree.
constexpr double kGridRhoMin = 1e-5;
constexpr double kGridRhoMax = 2.0;
constexpr double kGridRhoRatio = 1.02;
constexpr int kGridPsiSteps = 360;
// Samples fitted at once over all threads. At its peak an incidence's fit
// takes some 500 bytes a sample (the triangulation's Voronoi diagram while
// it is built, the lobe fit's Jacobian, the samples in the host's frame), so
// this keeps the fits near 200 MB whatever the thread count. Incidences of
// a few thousand samples, as most are, still go side by side; one larger
// than the budget is fitted alone.
constexpr std::size_t kSamplesFittedAtOnce = 400000;
// A triangle with a side longer than this many times the sampling around
// its corners is a gap.
constexpr double kGapSides = 4.0;
// Samples this close to the plane of incidence (in direction cosines) lie in it.
constexpr double kInPlaneTolerance = 1e-5;
// Boundary cells of the polar grid are split this many times each way to
// find their share inside the unit disc.
constexpr int kEdgeSplits = 8;
// The cosine to the normal is taken no smaller than at 89.4 degrees in the
// TIS over it, whose integrand grows without bound at the disc's rim.
constexpr double kSmallestCosine = 0.01;
// Planes of incidence within this many degrees of x or y lie along them.
constexpr double kOnAxisDeg = 0.01;

struct Vec3 {
  double x, y, z;
};

Vec3 FromAngles(double thetaDeg, double phiDeg) {
  const Direction d = SampleDirection(thetaDeg, phiDeg);
  return {d.x, d.y, d.z};
}

// The host's frame: for reflection the sample's own; for transmission the
// sample seen from its back, (x, -y, -z), so that the straight-through ray
// travels toward +z as the plug-in's rays do.
Vec3 ToHost(const Vec3& v, MeasuredSide side) {
  return side == MeasuredSide::kReflect ? v : Vec3{v.x, -v.y, -v.z};
}

double Sign(double v) { return v < 0 ? -1.0 : 1.0; }

// Whether every oblique incidence was measured at one azimuth: the surface
// is then taken as isotropic, one azimuth serving all.
template <class Incidence>
bool OneObliqueAzimuth(const std::vector<Incidence>& incidences) {
  std::optional<double> onlyPhi;
  for (const Incidence& f : incidences) {
    if (f.thetaI == 0) continue;
    if (!onlyPhi) onlyPhi = f.phiI;
    else if (std::fabs(std::remainder(f.phiI - *onlyPhi, 360.0)) > kSameIncidence) return false;
  }
  return true;
}

// One sample in the host's frame.
struct HostSample {
  double bx, by;    // projection of the scattered direction on the surface
  double theta;     // scatter angle from the passed ray, degrees
  double bsdf;
  double phiS;
};

}  // namespace

double InstrumentSignature::At(double a) const {
  if (angle.empty()) return 0;
  if (a <= angle.front()) return bsdf.front();
  // Beyond the signature's range it is taken as having died away.
  if (a > angle.back()) return 0;
  const auto it = std::upper_bound(angle.begin(), angle.end(), a);
  const std::size_t i = static_cast<std::size_t>(it - angle.begin());
  const double t = (a - angle[i - 1]) / (angle[i] - angle[i - 1]);
  return bsdf[i - 1] + t * (bsdf[i] - bsdf[i - 1]);
}

bool PlaneOfIncidenceMirrors(double thetaI, double phiI, bool isotropic) {
  return isotropic || thetaI == 0 || std::fabs(std::remainder(phiI, 90.0)) < kOnAxisDeg;
}

InstrumentSignature MakeSignature(const std::vector<MeasuredIncidence>& measured, MeasuredSide side) {
  // Every sample's angle from its own specular direction, the largest value
  // at each angle.
  std::map<double, double> largest;
  for (const MeasuredIncidence& m : measured) {
    const Vec3 source = FromAngles(m.thetaI, m.phiI);
    const Vec3 specular = side == MeasuredSide::kReflect ? Vec3{-source.x, -source.y, source.z}
                                                         : Vec3{-source.x, -source.y, -source.z};
    for (const ScatterSample& s : m.samples) {
      const Vec3 d = FromAngles(s.thetaS, s.phiS);
      if ((d.z > 0) != (specular.z > 0)) continue;
      const double a = AngleBetween(Direction{d.x, d.y, d.z}, Direction{specular.x, specular.y, specular.z});
      const double key = std::round(a * 1e6) / 1e6;
      largest[key] = std::max(largest[key], s.bsdf);
    }
  }
  InstrumentSignature sig;
  for (const auto& [a, v] : largest) {
    sig.angle.push_back(a);
    sig.bsdf.push_back(v);
  }
  return sig;
}

double PolarGrid::Rho(int j) const { return std::exp(lnRhoMin + j * lnRhoStep); }

double PolarGrid::LnBsdf(double rho, double psi) const {
  double x = rho > 0 ? (std::log(rho) - lnRhoMin) / lnRhoStep : 0.0;
  x = std::clamp(x, 0.0, static_cast<double>(rhoCount - 1));
  int j = static_cast<int>(x);
  if (j >= rhoCount - 1) j = rhoCount - 2;
  const double fx = x - j;
  auto at = [&](int jj, int kk) { return lnBsdf[static_cast<std::size_t>(jj) * psiCount + kk]; };
  if (psiCount == 1) return at(j, 0) * (1 - fx) + at(j + 1, 0) * fx;
  double y = psi / kTwoPi * psiCount;
  y -= std::floor(y / psiCount) * psiCount;
  // A tiny negative psi wraps to the turn's end itself: that is column 0.
  if (!(y < psiCount)) y = 0;
  const int k = static_cast<int>(y);
  const double fy = y - k;
  const int k2 = k + 1 == psiCount ? 0 : k + 1;
  return (at(j, k) * (1 - fy) + at(j, k2) * fy) * (1 - fx) + (at(j + 1, k) * (1 - fy) + at(j + 1, k2) * fy) * fx;
}

double IncidenceFunction::Bsdf(double along, double across) const {
  return std::exp(grid.LnBsdf(std::hypot(along, across), std::atan2(across, along)));
}

namespace {

// The ray the host passes: the specular reflection, or the straight-through ray.
Vec3 PassedRay(const MeasuredIncidence& m, MeasuredSide side) {
  const Vec3 source = FromAngles(m.thetaI, m.phiI);
  return side == MeasuredSide::kReflect ? Vec3{-source.x, -source.y, source.z}
                                        : ToHost(Vec3{-source.x, -source.y, -source.z}, side);
}

// The scatter angle from the passed ray of a direction in the host's frame, degrees.
double ScatterAngle(const IncidenceFunction& f, double x, double y, double z) {
  return AngleBetween(Direction{f.k[0], f.k[1], f.k[2]}, Direction{x, y, z});
}

// The samples on the chosen side, in the host's frame; those on the other
// side are counted.
std::vector<HostSample> SamplesOnSide(const MeasuredIncidence& m, MeasuredSide side, IncidenceFunction& f) {
  std::vector<HostSample> all;
  all.reserve(m.samples.size());
  for (const ScatterSample& s : m.samples) {
    const Vec3 d = FromAngles(s.thetaS, s.phiS);
    const bool front = s.thetaS < 90;
    if (s.thetaS == 90 || front != (side == MeasuredSide::kReflect)) {
      ++f.otherSide;
      continue;
    }
    const Vec3 h = ToHost(d, side);
    all.push_back(HostSample{h.x, h.y, ScatterAngle(f, h.x, h.y, h.z), s.bsdf, s.phiS});
  }
  if (all.empty()) {
    throw InputError(m.file, 0,
                     fmt::format("no samples on the {} side at incidence ({:g}, {:g})",
                                 side == MeasuredSide::kReflect ? "reflected" : "transmitted", m.thetaI, m.phiI));
  }
  return all;
}

// The samples of the core, which the fit stands for: those within the core
// asked for, and those within the largest angle at which the instrument's
// own response reaches a tenth of the value measured there, where the data
// are its.
void SplitCore(const std::vector<HostSample>& all, const SurfaceSettings& settings, IncidenceFunction& f,
               std::vector<HostSample>& kept, std::vector<HostSample>& dropped) {
  if (settings.signature != nullptr) {
    for (const HostSample& s : all) {
      if (settings.signature->At(s.theta) * kSignatureShare >= s.bsdf) f.signatureCoreDeg = std::max(f.signatureCoreDeg, s.theta);
    }
  }
  kept.reserve(all.size());
  for (const HostSample& s : all) {
    if (s.theta < settings.coreDeg || (f.signatureCoreDeg > 0 && s.theta <= f.signatureCoreDeg)) {
      ++f.inCore;
      dropped.push_back(s);
      continue;
    }
    kept.push_back(s);
  }
  f.used = static_cast<long long>(kept.size());
}

// The samples used, as the fit takes them (distance from the specular
// point and BSDF), and the angles and azimuths they span.
void DescribeSamples(const std::vector<HostSample>& kept, IncidenceFunction& f) {
  const double b0x = f.k[0], b0y = f.k[1];
  std::set<long long> azimuths;
  f.nearestDeg = 180;
  f.thetaSMin = 180;
  f.points.reserve(kept.size());
  for (const HostSample& s : kept) {
    f.points.push_back({std::hypot(s.bx - b0x, s.by - b0y), s.bsdf});
    f.nearestDeg = std::min(f.nearestDeg, s.theta);
    f.farthestDeg = std::max(f.farthestDeg, s.theta);
    const double fromNormal = std::asin(std::min(1.0, std::hypot(s.bx, s.by))) * kDegreesPerRadian;
    f.thetaSMin = std::min(f.thetaSMin, fromNormal);
    f.thetaSMax = std::max(f.thetaSMax, fromNormal);
    azimuths.insert(std::llround(s.phiS * 1e4));
  }
  f.azimuthCount = static_cast<int>(azimuths.size());
}

// The lobe fitted to the samples used, and what the core holds above it:
// the specular peak, from the samples dropped there.
void FitSamples(const MeasuredIncidence& m, const SurfaceSettings& settings, const std::vector<HostSample>& dropped,
                IncidenceFunction& f) {
  f.fit = FitLobe(f.points, settings.fitKind);
  if (!f.fit.ok) {
    throw InputError(m.file, 0, fmt::format("incidence ({:g}, {:g}): {}", m.thetaI, m.phiI, f.fit.failure));
  }
  if (dropped.size() >= 3) {
    std::vector<PlanePoint> peak;
    for (const HostSample& s : dropped) {
      peak.push_back({s.bx, s.by, s.bsdf - FitBsdf(f.fit.model, std::hypot(s.bx - f.k[0], s.by - f.k[1]))});
    }
    f.specularReflectance = std::max(0.0, Triangulation(peak).Integral());
  }
}

// The samples used as the evidence weighs them.
std::vector<EvidencePoint> EvidenceOf(const std::vector<HostSample>& kept, const IncidenceFunction& f) {
  std::vector<EvidencePoint> points;
  points.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const HostSample& s = kept[i];
    const double z = std::sqrt(std::max(0.0, 1 - s.bx * s.bx - s.by * s.by));
    points.push_back({Direction{s.bx, s.by, z}, f.points[i].rho, s.bsdf});
  }
  return points;
}

// Whether the samples lie in the plane of incidence only, and those that
// do. Its trace on the surface runs through beta0 along the azimuth of the
// passed ray; at normal incidence any line will do, and the one through
// the farthest sample is taken.
void FindPlaneOfIncidence(const MeasuredIncidence& m, const std::vector<HostSample>& kept, IncidenceFunction& f) {
  const double b0x = f.k[0], b0y = f.k[1];
  double ux = std::cos(f.alphaDeg * kRadiansPerDegree), uy = std::sin(f.alphaDeg * kRadiansPerDegree);
  if (m.thetaI == 0) {
    double far = 0;
    for (const HostSample& s : kept) {
      const double r = std::hypot(s.bx, s.by);
      if (r > far) {
        far = r;
        ux = s.bx / r;
        uy = s.by / r;
      }
    }
  }
  f.planeX = ux;
  f.planeY = uy;
  f.inPlane = true;
  for (const HostSample& s : kept) {
    const bool inPlane = std::fabs((s.bx - b0x) * uy - (s.by - b0y) * ux) <= kInPlaneTolerance;
    f.inPlane = f.inPlane && inPlane;
    if (inPlane) f.planeSamples.emplace_back(s.bx * ux + s.by * uy, s.bsdf);
  }
  std::sort(f.planeSamples.begin(), f.planeSamples.end());
}

// What the data give: a triangulation in beta, or for in-plane data a
// profile against rho with both halves together. What is interpolated is
// the measurement's log BSDF relative to the fit, ln(measured / fit): at
// every sample the measured value itself, and between samples the fit's
// curvature instead of straight lines in log BSDF, which on a 0.5-degree
// grid would cut the top off a lobe a degree wide by several per cent.
class MeasuredData {
 public:
  MeasuredData(const IncidenceFunction& f, const std::vector<HostSample>& kept, bool fitOnly) : f_(f) {
    if (fitOnly) return;
    if (f.inPlane) {
      std::map<long long, std::pair<double, int>> byRho;
      for (const LobeFitPoint& p : f.points) {
        auto& slot = byRho[std::llround(p.rho * 1e9)];
        slot.first += std::log(p.bsdf) - LnFit(p.rho);
        ++slot.second;
      }
      for (const auto& [key, sum] : byRho) profile_.emplace_back(key * 1e-9, sum.first / sum.second);
      return;
    }
    std::vector<PlanePoint> plane;
    plane.reserve(kept.size());
    for (const HostSample& s : kept) {
      plane.push_back({s.bx, s.by, std::log(s.bsdf) - LnFit(std::hypot(s.bx - f.k[0], s.by - f.k[1]))});
    }
    surface_.emplace(plane);
    surface_->SetGapRatio(kGapSides);
  }

  // Log BSDF at (bx, by), rho from the specular point; false where the data
  // give none.
  bool At(double bx, double by, double rho, double& lnValue) const {
    double residual = 0;
    if (surface_) {
      if (!surface_->Interpolate(bx, by, residual)) return false;
    } else {
      if (profile_.size() < 2 || rho < profile_.front().first || rho > profile_.back().first) return false;
      const auto it = std::upper_bound(profile_.begin(), profile_.end(), std::make_pair(rho, HUGE_VAL));
      if (it == profile_.end()) {
        residual = profile_.back().second;
      } else {
        const auto& hi = *it;
        const auto& lo = *(it - 1);
        const double t = hi.first > lo.first ? (rho - lo.first) / (hi.first - lo.first) : 0.0;
        residual = lo.second + t * (hi.second - lo.second);
      }
    }
    lnValue = LnFit(rho) + residual;
    return true;
  }

  // Whether (bx, by) lies among the samples' triangles, gaps and the core
  // included: the region the bridgings compare over.
  bool Bridged(double bx, double by) const { return surface_ && surface_->Covers(bx, by); }

 private:
  double LnFit(double rho) const { return std::log(FitBsdf(f_.fit.model, rho)); }

  const IncidenceFunction& f_;
  std::optional<Triangulation> surface_;
  std::vector<std::pair<double, double>> profile_;  // (rho, ln(bsdf / fit)), by rho
};

// The share of a grid cell (radii inner to outer around the specular point,
// azimuths psi +- half a step) inside the unit disc, from its points split
// kEdgeSplits times each way; whole or nothing unless the cell crosses the
// disc's edge.
double ShareInsideDisc(const IncidenceFunction& f, double inner, double outer, double psi, double psiStep,
                       bool centreInside) {
  const double b0x = f.k[0], b0y = f.k[1];
  const double reach = std::hypot(b0x, b0y);
  if (!(outer + reach > 1 && inner - reach < 1)) return centreInside ? 1.0 : 0.0;
  int in = 0;
  for (int a = 0; a < kEdgeSplits; ++a) {
    const double rr = inner + (outer - inner) * (a + 0.5) / kEdgeSplits;
    for (int b = 0; b < kEdgeSplits; ++b) {
      const double pp = psi + psiStep * ((b + 0.5) / kEdgeSplits - 0.5);
      const double x = b0x + rr * std::cos(pp), y = b0y + rr * std::sin(pp);
      in += x * x + y * y <= 1;
    }
  }
  return static_cast<double>(in) / (kEdgeSplits * kEdgeSplits);
}

// The grid's shape: rho from kGridRhoMin to kGridRhoMax, psi in whole
// degrees or, for in-plane data, one column.
void SetUpGrid(bool inPlane, PolarGrid& g) {
  g.lnRhoMin = std::log(kGridRhoMin);
  g.lnRhoStep = std::log(kGridRhoRatio);
  g.rhoCount = static_cast<int>(std::ceil(std::log(kGridRhoMax / kGridRhoMin) / g.lnRhoStep)) + 1;
  g.psiCount = inPlane ? 1 : kGridPsiSteps;
  g.lnBsdf.assign(static_cast<std::size_t>(g.rhoCount) * g.psiCount, 0.0);
  g.from.assign(g.lnBsdf.size(), kFromFit);
}

// Log BSDF at the point (bx, by) of the grid, rho from the specular point:
// the data's outside the core, where they give one, and the fit's
// elsewhere. True when the data give it.
bool GridValue(const MeasuredData& data, const IncidenceFunction& f, double bx, double by, double rho, double lnFit,
               double& value) {
  value = lnFit;
  const double r2 = bx * bx + by * by;
  if (!(r2 <= 1)) return false;
  const double theta = ScatterAngle(f, bx, by, std::sqrt(1 - r2));
  bool fromData = false;
  if (theta >= f.coreDeg) fromData = data.At(bx, by, rho, value);
  if (!fromData) value = lnFit;
  return fromData;
}

// The disc inside the grid's first ring, which the fit fills, added to the
// integrals.
void AddInnerDisc(IncidenceFunction& f) {
  const double innerDisc = kPi * std::pow(kGridRhoMin * std::exp(-0.5 * f.grid.lnRhoStep), 2);
  f.tis += FitBsdf(f.fit.model, 0) * innerDisc;
  f.fitTis += FitBsdf(f.fit.model, 0) * innerDisc;
  f.fitShare += FitBsdf(f.fit.model, 0) * innerDisc;
}

// The polar grid of log BSDF, and the integrals over the unit disc on it;
// `bridged` is the set's integral over the samples' triangles. In-plane
// data hold for every psi, in one column; the integrals still go round the
// disc. Where the data give no value and the incidence is mirrored, their
// mirror image about the plane of incidence (psi to -psi) may.
void FillGrid(const MeasuredData& data, IncidenceFunction& f, double& bridged) {
  PolarGrid& g = f.grid;
  SetUpGrid(f.inPlane, g);
  const double b0x = f.k[0], b0y = f.k[1];
  const double alpha = f.alphaDeg * kRadiansPerDegree;
  const double psiStep = kTwoPi / kGridPsiSteps;
  // In-plane data are the same at psi and -psi already.
  const bool mirror = f.mirrored && !f.inPlane;
  double covered = 0, mirrored = 0, mirroredLight = 0, timesCos = 0, overCos = 0;
  for (int j = 0; j < g.rhoCount; ++j) {
    const double rho = g.Rho(j);
    const double lnFit = std::log(FitBsdf(f.fit.model, rho));
    const double cellArea = rho * rho * g.lnRhoStep * psiStep;
    const double inner = rho * std::exp(-0.5 * g.lnRhoStep), outer = rho * std::exp(0.5 * g.lnRhoStep);
    for (int step = 0; step < kGridPsiSteps; ++step) {
      const double psi = step * psiStep;
      const double bx = b0x + rho * std::cos(alpha + psi), by = b0y + rho * std::sin(alpha + psi);
      const int column = g.psiCount == 1 ? 0 : step;
      const std::size_t at = static_cast<std::size_t>(j) * g.psiCount + column;
      double value = lnFit;
      std::uint8_t from = GridValue(data, f, bx, by, rho, lnFit, value) ? kFromData : kFromFit;
      if (from == kFromFit && mirror &&
          GridValue(data, f, b0x + rho * std::cos(alpha - psi), b0y + rho * std::sin(alpha - psi), rho, lnFit, value)) {
        from = kFromMirror;
      }
      // In-plane data: one column holds the profile.
      if (column == step || from == kFromData) {
        g.lnBsdf[at] = value;
        g.from[at] = from;
      }
      const double inside = ShareInsideDisc(f, inner, outer, alpha + psi, psiStep, bx * bx + by * by <= 1);
      if (inside == 0) continue;
      const double area = cellArea * inside;
      const double bsdf = std::exp(value);
      f.tis += bsdf * area;
      f.fitTis += std::exp(lnFit) * area;
      const double cosine = std::sqrt(std::max(1 - bx * bx - by * by, kSmallestCosine * kSmallestCosine));
      timesCos += bsdf * area * cosine;
      overCos += bsdf * area / cosine;
      if (data.Bridged(bx, by)) bridged += bsdf * area;
      if (from == kFromFit) f.fitShare += bsdf * area;
      if (from == kFromData) covered += area;
      if (from == kFromMirror) {
        mirrored += area;
        mirroredLight += bsdf * area;
      }
    }
  }
  AddInnerDisc(f);
  f.tisTimesCos = timesCos;
  f.tisOverCos = overCos;
  f.mirroredShare = f.tis > 0 ? mirroredLight / f.tis : 0.0;
  f.fitShare = f.tis > 0 ? f.fitShare / f.tis : 1.0;
  f.dataCoverage = covered / kPi;
  f.mirroredCoverage = mirrored / kPi;
}

// The rms difference of log BSDF at psi and -psi where the data give both.
void MeasureMirrorAsymmetry(IncidenceFunction& f) {
  const PolarGrid& g = f.grid;
  double sum = 0;
  long long n = 0;
  for (int j = 0; j < g.rhoCount; ++j) {
    for (int step = 1; step < kGridPsiSteps / 2; ++step) {
      const std::size_t a = static_cast<std::size_t>(j) * g.psiCount + step;
      const std::size_t b = static_cast<std::size_t>(j) * g.psiCount + (kGridPsiSteps - step);
      if (g.from[a] != kFromData || g.from[b] != kFromData) continue;
      const double d = g.lnBsdf[a] - g.lnBsdf[b];
      sum += d * d;
      ++n;
    }
  }
  if (n > 0) f.mirrorAsymmetry = std::sqrt(sum / n);
}

// The TIS with the samples used bridged linearly and logarithmically over
// their triangles instead of as the set bridges them there (`bridged`).
void BridgeSamples(const std::vector<HostSample>& kept, double bridged, IncidenceFunction& f) {
  // One bridging at a time: a triangulation of a million samples takes
  // some hundred megabytes while it is built.
  auto points = [&](bool logarithmic) {
    std::vector<PlanePoint> p;
    p.reserve(kept.size());
    for (const HostSample& s : kept) p.push_back({s.bx, s.by, logarithmic ? std::log(s.bsdf) : s.bsdf});
    return p;
  };
  const double elsewhere = f.tis - bridged;
  f.tisLinear = elsewhere + Triangulation(points(false)).Integral();
  f.tisLog = elsewhere + Triangulation(points(true)).ExpIntegral();
}

}  // namespace

IncidenceFunction MakeIncidenceFunction(const MeasuredIncidence& m, const SurfaceSettings& settings,
                                        bool mirrorAboutPlane) {
  IncidenceFunction f;
  f.source = &m;
  f.mirrored = mirrorAboutPlane;
  f.thetaI = m.thetaI;
  f.phiI = m.phiI;
  const Vec3 k = PassedRay(m, settings.side);
  f.k[0] = k.x;
  f.k[1] = k.y;
  f.k[2] = k.z;
  f.alphaDeg = m.thetaI == 0 ? 0.0 : std::atan2(k.y, k.x) * kDegreesPerRadian;

  std::vector<HostSample> kept, dropped;
  SplitCore(SamplesOnSide(m, settings.side, f), settings, f, kept, dropped);
  DescribeSamples(kept, f);
  FitSamples(m, settings, dropped, f);
  f.evidence = WeighSamples(EvidenceOf(kept, f), f.fit, settings.fitKind);
  // The fit fills the disc around the specular direction out to the nearest sample.
  f.coreDeg = kept.empty() ? 0.0 : std::max(settings.coreDeg, f.nearestDeg);
  FindPlaneOfIncidence(m, kept, f);
  double bridged = 0;
  {
    // The data's triangulation goes once the grid is filled, before the bridgings make theirs.
    const MeasuredData data(f, kept, settings.fitOnly);
    FillGrid(data, f, bridged);
  }
  if (!f.inPlane && !settings.fitOnly) BridgeSamples(kept, bridged, f);
  // The rest needs the grid alone: the samples go before the next incidence's.
  kept = std::vector<HostSample>();
  if (!f.inPlane) {
    const PeakSampling peak = SamplingAtPeak(m, settings.side == MeasuredSide::kTransmit);
    f.peakThetaStepDeg = peak.thetaStepDeg;
    f.peakAcrossStepDeg = peak.acrossStepDeg;
  }
  // Symmetry about the plane of incidence, where the data give both sides.
  if (!f.inPlane && !settings.fitOnly) MeasureMirrorAsymmetry(f);
  return f;
}

std::vector<IncidenceFunction> FitIncidences(const std::vector<MeasuredIncidence>& measured,
                                             const SurfaceSettings& settings, unsigned threads,
                                             std::atomic<long long>* done) {
  std::vector<IncidenceFunction> functions(measured.size());
  std::vector<std::exception_ptr> failures(measured.size());
  const bool isotropic = OneObliqueAzimuth(measured);
  auto fit = [&](std::size_t i) {
    try {
      functions[i] = MakeIncidenceFunction(measured[i], settings,
                                           PlaneOfIncidenceMirrors(measured[i].thetaI, measured[i].phiI, isotropic));
      if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  // Incidences too large to share the budget are fitted one after another
  // on this thread, so that each reuses the memory the one before freed
  // (freed on threads of their own, it would stay with each thread's heap).
  std::vector<std::size_t> shared;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    if (measured[i].samples.size() > kSamplesFittedAtOnce / 2) {
      fit(i);
    } else {
      shared.push_back(i);
    }
  }
  SharedBudget samples(kSamplesFittedAtOnce);
  ForEachOnThreads(shared.size(), threads, [&](std::size_t k) {
    const BudgetHeld held(samples, measured[shared[k]].samples.size());
    fit(shared[k]);
  });
  // The error of the first incidence that failed, whichever ran first.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return functions;
}

MeasuredSurface::MeasuredSurface(std::vector<IncidenceFunction> incidences)
    : incidences_(std::move(incidences)), isotropic_(OneObliqueAzimuth(incidences_)) {
  for (std::size_t i = 0; i < incidences_.size(); ++i) {
    const IncidenceFunction& f = incidences_[i];
    const double a = f.alphaDeg * kRadiansPerDegree;
    Member member{static_cast<int>(i),
                  std::atan2(std::fabs(std::sin(a)), std::fabs(std::cos(a))) * kDegreesPerRadian,
                  Sign(std::cos(a)), Sign(std::sin(a))};
    auto level = std::find_if(levels_.begin(), levels_.end(),
                              [&](const Level& l) { return std::fabs(l.theta - f.thetaI) < kSameIncidence; });
    if (level == levels_.end()) {
      levels_.push_back(Level{f.thetaI, {}});
      level = levels_.end() - 1;
    }
    level->members.push_back(member);
  }
  std::sort(levels_.begin(), levels_.end(), [](const Level& a, const Level& b) { return a.theta < b.theta; });
  for (Level& l : levels_) {
    std::stable_sort(l.members.begin(), l.members.end(),
                     [](const Member& a, const Member& b) { return a.foldedAzimuth < b.foldedAzimuth; });
  }
}

double MeasuredSurface::LevelBsdf(const Level& level, double azimuthDeg, double dx, double dy, double along,
                                  double across) const {
  if (isotropic_ || level.theta == 0) {
    // Isotropic: every member is taken in the node's own plane of
    // incidence. At normal incidence the sample's frame is the host's.
    double sum = 0;
    for (const Member& m : level.members) {
      const IncidenceFunction& f = incidences_[static_cast<std::size_t>(m.index)];
      sum += isotropic_ ? f.Bsdf(along, across) : f.Bsdf(dx, dy);
    }
    return sum / static_cast<double>(level.members.size());
  }
  // In the sample's frame, each member mirrored into the first quadrant.
  auto memberBsdf = [&](const Member& m) {
    const IncidenceFunction& f = incidences_[static_cast<std::size_t>(m.index)];
    const double a = f.alphaDeg * kRadiansPerDegree;
    const double x = m.sx * dx, y = m.sy * dy;
    return f.Bsdf(x * std::cos(a) + y * std::sin(a), -x * std::sin(a) + y * std::cos(a));
  };
  // Members that fold onto one azimuth are averaged.
  auto groupBsdf = [&](std::size_t first, double& azimuth) {
    azimuth = level.members[first].foldedAzimuth;
    double sum = 0;
    int n = 0;
    for (std::size_t i = first; i < level.members.size() && level.members[i].foldedAzimuth - azimuth < kSameIncidence; ++i) {
      sum += memberBsdf(level.members[i]);
      ++n;
    }
    return sum / n;
  };
  const auto& ms = level.members;
  // The members around the node's azimuth; beyond them the nearest.
  std::size_t upper = 0;
  while (upper < ms.size() && ms[upper].foldedAzimuth < azimuthDeg) ++upper;
  double a0 = 0, a1 = 0;
  if (upper == 0) return groupBsdf(0, a0);
  std::size_t lower = upper - 1;
  while (lower > 0 && ms[lower].foldedAzimuth - ms[lower - 1].foldedAzimuth < kSameIncidence) --lower;
  if (upper == ms.size()) return groupBsdf(lower, a0);
  const double v0 = groupBsdf(lower, a0), v1 = groupBsdf(upper, a1);
  const double t = a1 > a0 ? (azimuthDeg - a0) / (a1 - a0) : 0.0;
  return (1 - t) * v0 + t * v1;
}

std::vector<std::pair<int, double>> MeasuredSurface::NodeWeights(double polarDeg, double azimuthDeg) const {
  std::vector<std::pair<int, double>> weights;
  std::size_t upper = 0;
  while (upper < levels_.size() && levels_[upper].theta < polarDeg) ++upper;
  auto add = [&](const Level& l, double w) {
    if (w <= 0) return;
    // Within a level, the nearest member stands for the azimuth weights.
    const Member* best = &l.members.front();
    for (const Member& m : l.members) {
      if (std::fabs(m.foldedAzimuth - azimuthDeg) < std::fabs(best->foldedAzimuth - azimuthDeg)) best = &m;
    }
    weights.emplace_back(best->index, w);
  };
  if (upper == 0) add(levels_.front(), 1);
  else if (upper == levels_.size()) add(levels_.back(), 1);
  else {
    const Level& lo = levels_[upper - 1];
    const Level& hi = levels_[upper];
    const double t = (polarDeg - lo.theta) / (hi.theta - lo.theta);
    add(lo, 1 - t);
    add(hi, t);
  }
  return weights;
}

double MeasuredSurface::NodeBsdf(double polarDeg, double azimuthDeg, double bx, double by) const {
  // Only directions above the surface.
  if (bx * bx + by * by > 1) return 0;
  const double p = polarDeg * kRadiansPerDegree, a = azimuthDeg * kRadiansPerDegree;
  const double ca = std::cos(a), sa = std::sin(a);
  const double dx = bx - std::sin(p) * ca, dy = by - std::sin(p) * sa;
  const double along = dx * ca + dy * sa, across = -dx * sa + dy * ca;
  // Between the measured incidences around the node, linear in the
  // incidence angle; beyond them the nearest, at the same offset from the
  // specular point.
  std::size_t upper = 0;
  while (upper < levels_.size() && levels_[upper].theta < polarDeg) ++upper;
  if (upper == 0) return LevelBsdf(levels_.front(), azimuthDeg, dx, dy, along, across);
  if (upper == levels_.size()) return LevelBsdf(levels_.back(), azimuthDeg, dx, dy, along, across);
  const Level& lo = levels_[upper - 1];
  const Level& hi = levels_[upper];
  const double t = (polarDeg - lo.theta) / (hi.theta - lo.theta);
  const double vlo = t < 1 ? LevelBsdf(lo, azimuthDeg, dx, dy, along, across) : 0.0;
  const double vhi = t > 0 ? LevelBsdf(hi, azimuthDeg, dx, dy, along, across) : 0.0;
  return (1 - t) * vlo + t * vhi;
}

std::vector<std::string> MeasuredSurface::Notes() const {
  std::vector<std::string> notes;
  const double lowest = levels_.front().theta, highest = levels_.back().theta;
  const double lastNode = (kPolarNodeCount - 1) * kPolarNodeStep;
  if (isotropic_) {
    notes.push_back(levels_.size() == 1 && lowest == 0
                        ? "One incidence, normal: it serves every node, shifted to the node's specular direction; the "
                          "surface is taken as isotropic."
                        : "Every oblique incidence was measured at one azimuth: it serves all seven azimuth nodes, turned "
                          "into each node's plane of incidence. This assumes the surface is isotropic.");
  } else {
    notes.push_back(
        "Several incidence azimuths: at each node the BSDF is interpolated between the measured azimuths around it "
        "within the folded quadrant, in the sample's own x-y frame; beyond them the nearest serves.");
  }
  if (lowest > 0) {
    notes.push_back(fmt::format("Nodes below {:g} degrees take the {:g}-degree incidence, shifted to their specular "
                                "direction: it is not extrapolated.",
                                lowest, lowest));
  }
  if (highest < lastNode) {
    notes.push_back(fmt::format("Nodes above {:g} degrees take the {:g}-degree incidence, shifted: it is not extrapolated.",
                                highest, highest));
  }
  std::vector<std::string> beyond;
  for (const Level& l : levels_) {
    if (l.theta > lastNode) beyond.push_back(fmt::format("{:g}", l.theta));
  }
  if (!beyond.empty()) {
    std::string list;
    for (const auto& b : beyond) list += (list.empty() ? "" : ", ") + b;
    notes.push_back(fmt::format("Incidences above 20 degrees ({}) lie beyond the grid: they serve the interpolation up to "
                                "the 20-degree node only.",
                                list));
  }
  return notes;
}

}  // namespace tqln::tool
