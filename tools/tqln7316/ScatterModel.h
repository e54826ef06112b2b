// Analytic scatter models from which make-tables builds table sets. Each one
// gives, for the table of one incidence node, the scattered intensity per
// unit solid angle in the direction of scatter angle theta and azimuth phi,
// both in degrees and in the tables' own frame around the incoming ray: the
// direction is cos(theta) k + a u1 + b u2 with a = -cos(phi) sin(theta) and
// b = sin(phi) sin(theta), as the plug-in tilts it.
#pragma once

#include <string>

namespace tqln::tool {

enum class ModelKind {
  kGaussian,    // exp(-theta^2 / (2 sigma^2)) around the incoming ray
  kAbg,         // BSDF = A / (B + |beta - beta0|^g) in direction-cosine space
  kElliptical,  // Gaussian BSDF in direction-cosine space with two widths
};

struct ModelParameters {
  ModelKind kind = ModelKind::kGaussian;
  double sigma = 3.0;        // Gaussian width, degrees
  double sigmaGrowth = 0.0;  // widths grow by this many degrees per degree of incidence polar angle
  double a = 0.01, b = 0.001, g = 2.0;  // ABg
  double sigmaMajor = 6.0, sigmaMinor = 2.0;  // elliptical widths, degrees (direction-cosine distance in radians)
  double orientation = 0.0;  // elliptical: surface azimuth of the major axis from +x, degrees
  double maxAngle = 40.0;    // the distribution is cut off above this scatter angle, degrees
};

// A model evaluated for the table of one incidence node (first quadrant:
// l, m >= 0; the plug-in mirrors it into the others).
struct NodeModel {
  ModelParameters parameters;
  double l = 0, m = 0, n = 1;        // incoming direction of the node
  double u1[3] = {1, 0, 0};          // frame of the tilt
  double u2[3] = {0, 1, 0};
  double width = 0;                  // Gaussian width at this node, degrees
  double major = 0, minor = 0;       // elliptical widths at this node, radians
  bool isotropic = false;            // no dependence on phi

  double Density(double thetaDeg, double phiDeg) const;
};

NodeModel ModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg);

// The model's total integrated scatter at this node, over the whole
// hemisphere the rays leave into, or 0 for models without one (the Gaussian
// and the elliptical shapes carry no amplitude).
double TotalIntegratedScatter(const NodeModel& model);

const char* ModelName(ModelKind kind);

}  // namespace tqln::tool
