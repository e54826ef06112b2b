#include "tools/tqln7316/import/Outliers.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/import/NearestSamples.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {

const char* const kOutlierSkipReason = "an outlier, over 1000 times its nearest samples (--drop-outliers)";

namespace {

// Whether the sample lies where the specular peak may rise steeply: about
// the specular and the straight-through directions, and about their mirrors
// at phi_i, where a file that gives phi_i toward the detector has its peak
// (which the geometry check, not this one, must name).
bool NearPeak(const MeasuredIncidence& m, const Direction& d) {
  for (const double phi : {m.phiI + 180, m.phiI}) {
    if (AngleBetween(d, SampleDirection(m.thetaI, phi)) < kOutlierPeakZoneDeg ||
        AngleBetween(d, SampleDirection(180 - m.thetaI, phi)) < kOutlierPeakZoneDeg) {
      return true;
    }
  }
  return false;
}

// A lone sample's offset from its incidence's specular direction in
// direction cosines, and how far its nearest sample lies.
struct Offset {
  std::size_t incidence, lone;
  double dx, dy, step;
};

// The lone samples of one incidence, their offsets appended to `offsets`.
std::vector<LoneSample> FindLone(const MeasuredIncidence& m, std::size_t incidence, std::vector<Offset>& offsets) {
  std::vector<Direction> points;
  points.reserve(m.samples.size());
  for (const ScatterSample& s : m.samples) points.push_back(SampleDirection(s.thetaS, s.phiS));
  std::vector<LoneSample> lone;
  const NearestSamples nearest(points, kOutlierNeighbours);
  // The specular and the straight-through directions project onto one point.
  const Direction specular = SampleDirection(m.thetaI, m.phiI + 180);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (NearPeak(m, points[i])) continue;
    const std::vector<std::size_t> around = nearest.Nearest(i, kOutlierNeighbours);
    // A sample alone has no neighbour to stand above.
    if (around.empty()) continue;
    double largest = 0;
    for (std::size_t j : around) largest = std::max(largest, m.samples[j].bsdf);
    if (!(largest > 0 && m.samples[i].bsdf > kOutlierRatio * largest)) continue;
    offsets.push_back({incidence, lone.size(), points[i].x - specular.x, points[i].y - specular.y,
                       AngleBetween(points[i], points[around.front()]) * kRadiansPerDegree});
    lone.push_back({i, m.samples[i].bsdf / largest, {}});
  }
  return lone;
}

}  // namespace

std::vector<std::vector<LoneSample>> FindLoneSamples(const std::vector<MeasuredIncidence>& measured) {
  std::vector<std::vector<LoneSample>> lone;
  std::vector<Offset> offsets;
  for (std::size_t k = 0; k < measured.size(); ++k) lone.push_back(FindLone(measured[k], k, offsets));
  // A diffraction order sits at one offset from the specular direction at
  // every incidence, and its opposite order at minus that offset.
  for (const Offset& a : offsets) {
    for (const Offset& b : offsets) {
      if (&a == &b) continue;
      const double reach = kOrderSteps * std::max(a.step, b.step);
      const MeasuredIncidence& other = measured[b.incidence];
      const ScatterSample& at = other.samples[lone[b.incidence][b.lone].index];
      std::string& explained = lone[a.incidence][a.lone].explained;
      if (b.incidence != a.incidence && std::hypot(a.dx - b.dx, a.dy - b.dy) <= reach) {
        explained = fmt::format("a diffraction order: it lies at the same offset from the specular direction "
                                "({:.3f}, {:.3f} in direction cosines) as a peak at incidence ({:g}, {:g})",
                                a.dx, a.dy, other.thetaI, other.phiI);
        break;
      }
      if (b.incidence == a.incidence && std::hypot(a.dx + b.dx, a.dy + b.dy) <= reach) {
        explained = fmt::format("a diffraction order: it lies opposite the peak at theta_s {:g}, phi_s {:g} about the "
                                "specular direction, at {:.3f}, {:.3f} in direction cosines (orders +1 and -1)",
                                at.thetaS, at.phiS, a.dx, a.dy);
        break;
      }
    }
  }
  return lone;
}

OutlierCount DropOutliers(std::vector<MeasuredIncidence>& measured, std::vector<std::vector<LoneSample>>& lone) {
  OutlierCount found;
  for (std::size_t k = 0; k < measured.size(); ++k) {
    MeasuredIncidence& m = measured[k];
    std::vector<bool> drop(m.samples.size(), false);
    for (const LoneSample& s : lone[k]) drop[s.index] = s.explained.empty();
    std::vector<std::size_t> newIndex(m.samples.size(), 0);
    long long here = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
      if (!drop[i]) {
        newIndex[i] = kept;
        m.samples[kept++] = m.samples[i];
        continue;
      }
      if (found.count == 0) {
        const ScatterSample& s = m.samples[i];
        found = OutlierCount{0, m.file, s.line, s.thetaS, s.phiS, s.bsdf};
      }
      ++found.count;
      ++here;
    }
    if (here == 0) continue;
    m.samples.resize(kept);
    m.skipped[kOutlierSkipReason] += here;
    std::vector<LoneSample> explained;
    for (LoneSample& s : lone[k]) {
      if (s.explained.empty()) continue;
      s.index = newIndex[s.index];
      explained.push_back(std::move(s));
    }
    lone[k] = std::move(explained);
  }
  return found;
}

std::string DescribeDropped(const OutlierCount& dropped) {
  if (dropped.count == 0) return "";
  return fmt::format("Dropped {} (--drop-outliers), the first {}:{} at theta_s {:g}, phi_s {:g} (BSDF {:.4g} /sr).",
                     Count(dropped.count, "outlier", "outliers"), dropped.file, dropped.line, dropped.thetaS,
                     dropped.phiS, dropped.bsdf);
}

}  // namespace tqln::tool
