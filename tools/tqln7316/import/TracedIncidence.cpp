/*
 * Compares the scatter angles of rays traced through the plug-in with the distribution the
 * measured function implies. A trace yields accepted angles and call counts; the function's BSDF
 * is integrated numerically into a cumulative distribution over the angle from f.k. A
 * Kolmogorov-Smirnov test on the two gives the distance, which is then condensed into figures for
 * reporting.
 */
#include "tools/tqln7316/import/TracedIncidence.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/import/PreparedIncidences.h"

namespace tqln::tool {
namespace {

// The measured angle distribution: scatter angles in steps of this (degrees)
// above 1 degree, geometric below, and azimuths in one-degree steps.
constexpr double kAngleStep = 0.05;
constexpr int kAngleTurnSteps = 360;

}  // namespace

MeasuredAngleCdf::MeasuredAngleCdf(const IncidenceFunction& f) {
  const RayFrame ray = MakeRayFrame(f.k[0], f.k[1], f.k[2], 0, 0, 1);
  // With f.k tilted thetaI from the normal, the farthest direction still above the surface is this
  // far away: 120 degrees for thetaI = 30.
  const double top = 90 + f.thetaI;
  const double a = f.alphaDeg * kRadiansPerDegree, ca = std::cos(a), sa = std::sin(a);
  auto density = [&](double thetaDeg) {
    const double t = thetaDeg * kRadiansPerDegree, st = std::sin(t), ct = std::cos(t);
    double sum = 0;
    for (int i = 0; i < kAngleTurnSteps; ++i) {
      const double p = 2 * kPi * (i + 0.5) / kAngleTurnSteps;
      const Direction d = TiltDirection(ray, -(std::cos(p) * st), std::sin(p) * st, ct);
      // Directions below the surface add nothing, so near the horizon only part of the turn
      // counts.
      if (d.z < 0) continue;
      const double dx = d.x - f.k[0], dy = d.y - f.k[1];
      // The offset from f.k in direction cosines is turned by alpha into the function's own axes;
      // d.z is the projected solid angle's cosine.
      sum += f.Bsdf(dx * ca + dy * sa, -dx * sa + dy * ca) * d.z;
    }
    // The ring at this angle shrinks as sin t. Constant factors are left out, since dividing by
    // the total cancels them.
    return sum * st;
  };
  // Nodes: geometric toward 0 below one degree, even above.
  std::vector<double> nodes{0.0};
  // Runs from 1e-4 to about 0.79 degrees, ten nodes a decade, to resolve a narrow peak.
  for (int i = 40; i >= 1; --i) nodes.push_back(std::pow(10.0, -4.0 * i / 40.0));
  for (double t = 1.0; t < top; t += kAngleStep) nodes.push_back(t);
  nodes.push_back(top);
  std::vector<double> values;
  for (double t : nodes) values.push_back(density(t));
  theta_ = nodes;
  cdf_.assign(nodes.size(), 0.0);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    cdf_[i] = cdf_[i - 1] + 0.5 * (values[i] + values[i - 1]) * (nodes[i] - nodes[i - 1]);
  }
  const double total = cdf_.back();
  // A function that is zero everywhere keeps a cdf of zeros instead of dividing by zero.
  if (total > 0) {
    for (double& c : cdf_) c /= total;
  }
}

double MeasuredAngleCdf::operator()(double thetaDeg) const {
  if (thetaDeg <= theta_.front()) return 0;
  if (thetaDeg >= theta_.back()) return 1;
  // The two returns above keep i between 1 and the last node. For 1.02 degrees, between nodes 1.00
  // and 1.05, t is 0.4.
  const auto it = std::upper_bound(theta_.begin(), theta_.end(), thetaDeg);
  const std::size_t i = static_cast<std::size_t>(it - theta_.begin());
  const double t = (thetaDeg - theta_[i - 1]) / (theta_[i] - theta_[i - 1]);
  return cdf_[i - 1] + t * (cdf_[i] - cdf_[i - 1]);
}

stats::KolmogorovSmirnovResult TracedDistance(const IncidenceFunction& f, const TracedRays& traced) {
  const MeasuredAngleCdf cdf(f);
  std::vector<double> sorted = traced.theta;
  std::sort(sorted.begin(), sorted.end());
  return stats::KolmogorovSmirnovTest(sorted, [&](double t) { return cdf(t); });
}

IncidenceTrace TraceMeasuredIncidence(host::ScatterFn scatter, const std::string& root, const IncidenceFunction& f,
                                      long long rays, unsigned threads, std::uint32_t seed, std::atomic<long long>* done) {
  IncidenceTrace trace;
  // The plug-in serves incidences up to the last node (and to 25 degrees on
  // some calls): beyond it every call would be refused.
  if (f.thetaI > kLastNodeAngle) return trace;
  trace.traced = true;
  trace.rays = TraceThroughPlugin(scatter, root, f.k, rays, threads, seed, done);
  // With no accepted ray there is no sample to test, so ks keeps its initial value.
  if (!trace.rays.theta.empty()) trace.ks = TracedDistance(f, trace.rays);
  return trace;
}

TracedFigures TracedFiguresOf(const IncidenceTrace& trace, bool asked) {
  TracedFigures figures;
  figures.asked = asked;
  figures.traced = trace.traced;
  figures.calls = trace.rays.calls;
  figures.refused = trace.rays.refused;
  figures.accepted = static_cast<long long>(trace.rays.theta.size());
  if (figures.accepted > 0) {
    figures.ksDistance = trace.ks.distance;
    // The distance that chance alone would exceed half the time at this sample count, a yardstick
    // for ksDistance.
    figures.ksMedian = stats::KolmogorovSmirnovCriticalValue(trace.ks.count, 0.5);
  }
  return figures;
}

}  // namespace tqln::tool
