// A BSDF written in Python as the builder's tabulated model. The builder
// inverts on several threads, which must not call into Python; so the
// function is evaluated first, on the calling thread with the GIL held, once
// per incidence node on every point of that node's intensity grid in one
// vectorised call, and the builder then reads only the grids
// (TabulatedIntensity), as it reads a measured surface's.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "tools/tqln7316/synthesis/ScatterModel.h"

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

// The tabulated model of `bsdf` (1/sr, finite and not negative, an array of
// shape (N,) or a number) at the 35 nodes, for the side the set holds. Must
// be called with the GIL held; raises ValueError for what the function gives
// that is not a BSDF, naming the node and direction.
tool::ModelParameters TabulatePythonBsdf(const py::function& bsdf, BsdfCoordinates coordinates, tool::ScatterSide side,
                                         double maxAngle);

}  // namespace tqln::python
