// Synthetic scatterometer measurements of a known surface: samples on a
// goniometer's grid of theta_s and phi_s, a hole where the instrument's
// core hides the specular beam, and multiplicative noise from a fixed seed.
// They let an import be checked against the model it must recover.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// Any of make-tables' BSDF models (not the Gaussian, an intensity) about the
// specular direction, plus an optional retro-reflection peak.
struct SyntheticSurface {
  ModelParameters model;
  // A retro-reflection peak toward the source, a Gaussian of this height
  // (1/sr) and width (direction cosines): scatter off the specular direction
  // that a 180-degree error in the incidence convention moves.
  double retroPeak = 0, retroWidth = 0.03;
};

struct SyntheticGrid {
  double thetaStep = 0.5;  // degrees between theta_s rows
  double phiStep = 2.5;    // degrees between phi_s columns
  double thetaMax = 85;    // largest theta_s (from the normal on the measured side)
  double hole = 0.5;       // no samples within this angle of the specular direction, degrees
  bool inPlane = false;    // only the plane of incidence
  bool transmit = false;   // the back side (theta_s above 90) around the straight-through direction
};

struct SyntheticSettings {
  SyntheticSurface surface;
  std::vector<std::pair<double, double>> incidences;  // (theta_i, phi_i), degrees, toward the source
  SyntheticGrid grid;
  double noise = 0.03;  // relative standard deviation
  std::uint64_t seed = 1;
  std::string sampleName;
};

// The surface's BSDF, noise-free, for the source at (thetaI, phiI) and the
// scattered direction (thetaS, phiS), degrees in the sample's frame.
double SyntheticBsdf(const SyntheticSurface& surface, double thetaI, double phiI, double thetaS, double phiS);

// One record per incidence, in the order given.
std::vector<MeasuredIncidence> MakeSyntheticMeasurement(const SyntheticSettings& settings);

// Writes one incidence as a goniometer file; false with the reason.
bool WriteGoniometerFile(const MeasuredIncidence& incidence, bool transmit, const std::vector<std::string>& comments,
                         const std::string& path, std::string& reason);

}  // namespace tqln::tool
