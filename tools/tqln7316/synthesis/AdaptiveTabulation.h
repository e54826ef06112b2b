// A node's intensity tabulated from a function that is known only where it
// is evaluated (a BSDF written in Python): the rings of TabulatedIntensity,
// placed where the function needs them. Each interval between two rings is
// tested at its midpoint and halved until the linear interpolation there is
// within a tolerance of the function, so that the grid follows a lobe to the
// scale of the narrowest feature it finds and stays coarse where the
// function is smooth. The ring integrals at the midpoints that passed make
// a tabulation twice as fine: the function's own polar distribution, as the
// figures of a build measure against it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::tool {

// The intensity per solid angle on rings of scatter angle theta (degrees):
// for each theta in turn, TabulatedIntensity::kAzimuthPoints values at phi
// in whole degrees from 0, 0 where the direction lies below the surface.
using RingEvaluation = std::function<std::vector<double>(const std::vector<double>& thetaDeg)>;

// The relative error of the interpolation at a midpoint that is taken: of
// the ring's integral, which the polar entries follow (they come within
// about 1e-5 of the function's own), and of any point against the ring's
// mean, which moves the azimuth entries only by its share of the ring.
constexpr double kRingTolerance = 3e-5;
constexpr double kPointTolerance = 1e-3;

struct AdaptiveIntensity {
  std::shared_ptr<const TabulatedIntensity> grid;       // what the tables are built from
  // The grid's values with the ring integrals of the grid and of the
  // midpoints that passed.
  std::shared_ptr<const TabulatedIntensity> reference;
  double finestStep = 0;  // the narrowest interval of the grid, degrees
  // Rings were left untested when the grid reached its largest size (a
  // function with noise or a step in it): the reference then shows how far
  // the grid lies from it.
  bool limited = false;
};

// The tabulation of `evaluate` from 0 to `top` degrees: it starts from
// TabulatedIntensity::ThetaPoints(top) and calls `evaluate` once per round
// of halving, on every midpoint of the round at once.
AdaptiveIntensity TabulateAdaptively(const RingEvaluation& evaluate, double top);

}  // namespace tqln::tool
