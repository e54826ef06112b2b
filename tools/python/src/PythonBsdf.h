// A BSDF written in Python as the builder's tabulated model. The builder
// inverts on several threads, which must not call into Python; so the
// function is evaluated on the calling thread with the GIL held, node by
// node and once per round of the node's grid's refinement, on every point
// of the round in one vectorised call; the builder then reads only the
// grids (TabulatedIntensity), as it reads a measured surface's.
#pragma once

#include <pybind11/pybind11.h>

#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::python {

namespace py = pybind11;

// How the function takes the directions, both in the sample's frame as a
// measurement file gives them: theta from the normal, phi counter-clockwise
// seen from the front, the incidence pointing from the sample to the source
// (the specular reflection at theta_i, phi_i + 180; for transmission the
// scattered directions have theta_s above 90).
enum class BsdfCoordinates {
  kAngles,  // bsdf(theta_i, phi_i, theta_s, phi_s), degrees, four arrays (N,)
  kBeta,    // bsdf(beta, beta0), arrays (N, 2): the scattered direction's
            // projection on the surface and the specular direction's
};

// A node of a Python BSDF as the builder sees it: the tabulated model its
// table is built from, the grid placed where the function needs it
// (AdaptiveTabulation.h), and the finer tabulation its figures are measured
// against, the function itself to well within what the grid moves.
struct TabulatedNode {
  tool::NodeSource source;
  bool limited = false;  // the grid stopped at its largest size
};

// The tabulated model of `bsdf` (1/sr, finite and not negative, an array of
// shape (N,) or a number) at the node of table `number`, for the side the
// set holds. Must be called with the GIL held; raises ValueError for what
// the function gives that is not a BSDF, naming the node and direction.
TabulatedNode TabulatePythonBsdf(const py::function& bsdf, BsdfCoordinates coordinates, tool::ScatterSide side,
                                 double maxAngle, int number);

}  // namespace tqln::python
