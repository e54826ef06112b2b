// The incidences of a file's rows, each row taken into the incidence whose
// first angles lie within a tolerance of its own. An instrument's incidence
// comes back with round-off (20 degrees written in radians reads as
// 20.000000000000007) or wanders by a little; such rows are one incidence,
// and an incidence within the tolerance of a node of the incidence grid is
// put on the node, so that the node's table is built from it and rays are
// traced there.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tqln::tool {

// An angle within `tolerance` of a whole multiple of `step` becomes that
// multiple; any other stays as it is.
double SnapToStep(double angle, double step, double tolerance);

class IncidenceGroups {
 public:
  explicit IncidenceGroups(double toleranceDeg);

  // The group of the incidence (thetaI, phiI) in degrees, theta in [0, 90)
  // and phi in [0, 360); a new one when no group lies within the tolerance.
  std::size_t Find(double thetaI, double phiI);
  std::size_t size() const { return groups_.size(); }

  // The incidence a group stands for: the mean of its rows, on the node
  // when within the tolerance of one; a note when that is not the angle of
  // every row.
  struct Settled {
    double thetaI = 0, phiI = 0;
    std::string note;
  };
  Settled Settle(std::size_t group) const;

 private:
  struct Group {
    double theta0, phi0;             // the first row's
    double sumDTheta = 0, sumDPhi = 0;  // the others' offsets from it
    double minTheta, maxTheta, minPhi, maxPhi;
    long long count = 0;
  };
  std::pair<long long, long long> Bin(double theta, double phi) const;
  double tolerance_;
  long long phiBins_;
  std::vector<Group> groups_;
  std::map<std::pair<long long, long long>, std::vector<std::size_t>> bins_;
  std::size_t last_ = static_cast<std::size_t>(-1);  // rows come in runs of one incidence
};

}  // namespace tqln::tool
