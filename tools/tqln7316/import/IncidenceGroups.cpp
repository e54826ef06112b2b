#include "tools/tqln7316/import/IncidenceGroups.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {
namespace {

// The signed difference a - b of two azimuths, in (-180, 180].
double AzimuthDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

double SnapToStep(double angle, double step, double tolerance) {
  const double node = std::round(angle / step) * step;
  return std::fabs(angle - node) <= tolerance ? node : angle;
}

IncidenceGroups::IncidenceGroups(double toleranceDeg) : tolerance_(toleranceDeg) {
  // The bins below are whole numbers of tolerances: a tolerance out of this
  // range would put them beyond long long (the option is checked so).
  if (!(toleranceDeg >= kMinIncidenceTolerance && toleranceDeg <= kMaxIncidenceTolerance)) {
    throw std::invalid_argument(fmt::format("an incidence tolerance of {} degrees", toleranceDeg));
  }
  phiBins_ = std::llround(360.0 / toleranceDeg);
}

std::pair<long long, long long> IncidenceGroups::Bin(double theta, double phi) const {
  // theta < 90 and phi < 360 with a tolerance of at least the smallest the
  // options take: both quotients lie far inside the range of long long.
  return {std::llround(theta / tolerance_), std::llround(phi / tolerance_) % phiBins_};
}

std::size_t IncidenceGroups::Find(double thetaI, double phiI) {
  auto within = [&](const Group& g) {
    return std::fabs(thetaI - g.theta0) <= tolerance_ && std::fabs(AzimuthDifference(phiI, g.phi0)) <= tolerance_;
  };
  if (last_ < groups_.size() && within(groups_[last_])) {
    // The usual case: the row continues the incidence of the row before.
  } else {
    const auto [bt, bp] = Bin(thetaI, phiI);
    std::size_t found = groups_.size();
    double nearest = 0;
    for (long long dt = -1; dt <= 1; ++dt) {
      for (long long dp = -1; dp <= 1; ++dp) {
        const auto it = bins_.find({bt + dt, ((bp + dp) % phiBins_ + phiBins_) % phiBins_});
        if (it == bins_.end()) continue;
        for (std::size_t i : it->second) {
          const Group& g = groups_[i];
          const double d = std::hypot(thetaI - g.theta0, AzimuthDifference(phiI, g.phi0));
          if (within(g) && (found == groups_.size() || d < nearest)) {
            found = i;
            nearest = d;
          }
        }
      }
    }
    if (found == groups_.size()) {
      groups_.push_back(Group{thetaI, phiI, 0, 0, thetaI, thetaI, phiI, phiI, 0});
      bins_[{bt, bp}].push_back(found);
    }
    last_ = found;
  }
  Group& g = groups_[last_];
  g.sumDTheta += thetaI - g.theta0;
  g.sumDPhi += AzimuthDifference(phiI, g.phi0);
  g.minTheta = std::min(g.minTheta, thetaI);
  g.maxTheta = std::max(g.maxTheta, thetaI);
  g.minPhi = std::min(g.minPhi, phiI);
  g.maxPhi = std::max(g.maxPhi, phiI);
  ++g.count;
  return last_;
}

IncidenceGroups::Settled IncidenceGroups::Settle(std::size_t group) const {
  const Group& g = groups_[group];
  // Offsets from the first row keep the mean exact when every row agrees.
  const double meanTheta = g.theta0 + g.sumDTheta / static_cast<double>(g.count);
  const double meanPhi = WrapDegrees(g.phi0 + g.sumDPhi / static_cast<double>(g.count));
  Settled s;
  s.thetaI = SnapToStep(meanTheta, kPolarNodeStep, tolerance_);
  // At normal incidence the source's azimuth means nothing.
  s.phiI = s.thetaI == 0 ? 0.0 : WrapDegrees(SnapToStep(meanPhi, kAzimuthNodeStep, tolerance_));
  const bool same = g.minTheta == g.maxTheta && g.minPhi == g.maxPhi && s.thetaI == g.theta0 && s.phiI == g.phi0;
  if (!same) {
    const auto range = [](double lo, double hi) {
      // The shortest text that reads back as the same double: 20.000000000000007.
      return lo == hi ? fmt::format("{}", lo) : fmt::format("{} to {}", lo, hi);
    };
    s.note = fmt::format("rows with theta_i {} and phi_i {} taken as the incidence ({:g}, {:g}): within the incidence "
                         "tolerance of {:g} degrees",
                         range(g.minTheta, g.maxTheta), range(g.minPhi, g.maxPhi), s.thetaI, s.phiI, tolerance_);
  }
  return s;
}

}  // namespace tqln::tool
