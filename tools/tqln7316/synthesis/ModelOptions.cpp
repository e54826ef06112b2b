#include "tools/tqln7316/synthesis/ModelOptions.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <ostream>
#include <stdexcept>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Rayleigh-Rice holds for smooth surfaces: (4 pi sigma cos(theta_i) / lambda)^2 below this.
constexpr double kSmoothSurfaceLimit = 0.1;
constexpr double kQuarterTurn = 90.0;

const std::map<std::string, ModelKind> kModels = {
    {"gaussian", ModelKind::kGaussian},        {"abg", ModelKind::kAbg},
    {"elliptical", ModelKind::kElliptical},    {"lambertian", ModelKind::kLambertian},
    {"harvey-shack", ModelKind::kHarveyShack}, {"k-correlation", ModelKind::kKCorrelation}};

}  // namespace

std::vector<std::string> ModelNames() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : kModels) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return kModels.at(a) < kModels.at(b); });
  return names;
}

void ResolveModel(ModelOptions& o) {
  const auto known = kModels.find(o.model);
  if (known == kModels.end()) {
    std::string names;
    for (const std::string& name : ModelNames()) names += (names.empty() ? "" : ", ") + name;
    throw std::invalid_argument(fmt::format("There is no model \"{}\"; the models are {}.", o.model, names));
  }
  if (o.side != "reflect" && o.side != "transmit") {
    throw std::invalid_argument(fmt::format("The side is reflect or transmit, not \"{}\".", o.side));
  }
  o.parameters.kind = known->second;
  o.parameters.side = o.side == "transmit" ? ScatterSide::kTransmit : ScatterSide::kReflect;
  if (o.parameters.kind == ModelKind::kKCorrelation && o.parameters.side != ScatterSide::kReflect) {
    throw std::invalid_argument(
        "The k-correlation model is a Rayleigh-Rice BRDF: it describes reflection only (--side reflect).");
  }
  if (!MirrorSymmetric(o.parameters)) {
    throw std::invalid_argument(fmt::format(
        "An elliptical lobe at --orientation {:g} is not symmetric about the surface's x and y axes, and the "
        "plug-in mirrors first-quadrant tables into the other quadrants: at incidences outside the first quadrant "
        "it would turn the major axis to {:g} degrees. Use --orientation 0 or 90, or add --symmetrise to build the "
        "mean of the ellipse and its mirror image at {:g} degrees.",
        o.parameters.orientation, -o.parameters.orientation, -o.parameters.orientation));
  }
}

void PrintModelNotes(const ModelParameters& p, std::ostream& out) {
  if (p.kind == ModelKind::kElliptical && p.symmetrise && std::fmod(p.orientation, kQuarterTurn) != 0) {
    out << fmt::format(
        "Note: --symmetrise builds the mean of the ellipse at {:g} degrees and its mirror image at {:g} degrees: "
        "two crossed lobes of half the height, which the plug-in serves alike in every quadrant.\n",
        p.orientation, -p.orientation);
  }
  if (p.kind == ModelKind::kKCorrelation) {
    const double sigma = SpectrumRoughness(TwoDimensionalSpectrum(p), p.wavelength);
    const double phase = 4 * kPi * sigma / p.wavelength;
    if (phase * phase > kSmoothSurfaceLimit) {
      out << fmt::format(
          "Warning: the surface is rough for Rayleigh-Rice: sigma = {:.4g} um gives (4 pi sigma cos(theta_i) / "
          "lambda)^2 = {:.3g} at normal incidence, above the smooth-surface limit of {:g}.\n",
          sigma, phase * phase, kSmoothSurfaceLimit);
    }
  }
}

}  // namespace tqln::tool
