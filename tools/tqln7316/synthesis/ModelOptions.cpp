#include "tools/tqln7316/synthesis/ModelOptions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <map>
#include <ostream>
#include <stdexcept>

#include "scatter/Angles.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ModelParameterTable.h"

namespace tqln::tool {
namespace {

// Rayleigh-Rice holds for smooth surfaces: (4 pi sigma cos(theta_i) / lambda)^2 below this.
constexpr double kSmoothSurfaceLimit = 0.1;
constexpr double kQuarterTurn = 90.0;
constexpr double kNanometresPerMicrometre = 1000.0;
constexpr double kPercent = 100.0;
constexpr double kLargestNodePolar = NodePolarAngle(kLastTableNumber);

const std::map<std::string, ModelKind> kModels = {
    {"gaussian", ModelKind::kGaussian},        {"abg", ModelKind::kAbg},
    {"elliptical", ModelKind::kElliptical},    {"lambertian", ModelKind::kLambertian},
    {"harvey-shack", ModelKind::kHarveyShack}, {"k-correlation", ModelKind::kKCorrelation}};

// The surface's rms roughness, always, and a warning beyond the limit.
void PrintSurfaceNote(const ModelParameters& p, std::ostream& out) {
  const SurfaceSpectrum spectrum = TwoDimensionalSpectrum(p);
  const double sigma = SpectrumRoughness(spectrum, p.wavelength);
  const double phase = 4 * kPi * sigma / p.wavelength;
  const char* over = spectrum.c > 2 ? "all spatial frequencies"
                                    : "the spatial frequencies up to 2 / lambda, all that scatter (with C <= 2 the "
                                      "spectrum's whole integral has no end)";
  const char* form = p.spectrumForm == SpectrumForm::kOneSidedProfile   ? ", from the one-sided profile spectrum"
                     : p.spectrumForm == SpectrumForm::kTwoSidedProfile ? ", from the two-sided profile spectrum"
                                                                        : "";
  if (phase * phase > kSmoothSurfaceLimit) {
    out << fmt::format(
        "Warning: the surface is rough for Rayleigh-Rice: sigma = {:.4g} um{} gives (4 pi sigma cos(theta_i) / "
        "lambda)^2 = {:.3g} at normal incidence, above the smooth-surface limit of {:g}.\n",
        sigma, form, phase * phase, kSmoothSurfaceLimit);
    return;
  }
  out << fmt::format(
      "The surface's rms roughness{}: sigma = {:.4g} nm over {}; (4 pi sigma cos(theta_i) / lambda)^2 = {:.3g} at "
      "normal incidence, within the smooth-surface limit of {:g} that Rayleigh-Rice holds for.\n",
      form, sigma * kNanometresPerMicrometre, over, phase * phase, kSmoothSurfaceLimit);
}

// The total integrated scatter of a node, for the comparison of two Qs.
double NodeTis(const ModelParameters& p, double polarDeg) {
  return HemisphereScatterAngles(ModelAt(p, polarDeg, 0)).Total() * kRadiansPerDegree;
}

// Which Q the set is built with; the material's against the constant Q of
// its Fresnel reflectance, which the constant form takes Q to be.
void PrintQNote(const ModelParameters& p, std::ostream& out) {
  if (!p.materialQ) {
    out << fmt::format(
        "Q: the constant {:g} (--reflectance) at every angle; --index N,K gives Rayleigh-Rice's polarisation factor "
        "of the material instead.\n",
        p.reflectance);
    return;
  }
  const std::complex<double> eps = p.index * p.index;
  const double r0 = NormalReflectance(p.index);
  out << fmt::format(
      "Q: Rayleigh-Rice's polarisation factor of the material n = {:g}, k = {:g} (permittivity {:.4g} {:+.4g} i) for "
      "{} incident light, summed over both scattered polarisations; it is the Fresnel reflectance {:.4f} at normal "
      "incidence toward the normal, and follows the angles and azimuths elsewhere.\n",
      p.index.real(), p.index.imag(), eps.real(), eps.imag(), PolarisationName(p.polarisation), r0);
  ModelParameters constant = p;
  constant.materialQ = false;
  constant.reflectance = r0;
  const double materialAt0 = NodeTis(p, 0), constantAt0 = NodeTis(constant, 0);
  const double materialAt20 = NodeTis(p, kLargestNodePolar), constantAt20 = NodeTis(constant, kLargestNodePolar);
  out << fmt::format(
      "Against the constant Q = {:.4f}: total integrated scatter {:.6g} against {:.6g} at normal incidence ({:+.2f} "
      "%), {:.6g} against {:.6g} at {:g} degrees ({:+.2f} %).\n",
      r0, materialAt0, constantAt0, (materialAt0 / constantAt0 - 1) * kPercent, materialAt20, constantAt20,
      kLargestNodePolar, (materialAt20 / constantAt20 - 1) * kPercent);
}

}  // namespace

bool ParseIndex(const std::string& text, std::complex<double>& index) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  double n = 0, k = 0;
  if (!ParseDecimal(text.substr(0, comma), n) || !ParseDecimal(text.substr(comma + 1), k)) return false;
  if (!(std::isfinite(n) && n > 0 && std::isfinite(k) && k >= 0)) return false;
  index = {n, k};
  return true;
}

namespace {

// The strongest intensity (1/sr) a model may have: the builder's integrals
// sum it over thousands of segments of up to 180 degrees, with factors of a
// few, and must stay well within a double (about 1.8e308).
constexpr double kLargestPeakIntensity = 1e300;

// What to do about a model too strong to integrate: the amplitude option
// that sets its strength, or for measured scatter its values.
const char* AmplitudeRemedy(ModelKind kind) {
  switch (kind) {
    case ModelKind::kAbg: return "Give a smaller --A (or a larger --B).";
    case ModelKind::kHarveyShack: return "Give a smaller --b0.";
    case ModelKind::kKCorrelation: return "Give a smaller --psd-A.";
    case ModelKind::kTabulated: return "Check the measured values' unit and scale.";
    default: return "Give a smaller --peak.";
  }
}

// Every lobe is strongest along the specular ray, and at normal incidence
// no cosine lowers it: its integrals overflow where this intensity is too
// large, which is refused before the build rather than met in it.
void RefuseOverflowingAmplitude(const ModelParameters& p) {
  const double peak = ModelAt(p, 0, 0).Density(0, 0);
  // NaN or infinite when the amplitudes overflow already.
  if (peak <= kLargestPeakIntensity) return;
  const std::string intensity = std::isfinite(peak) ? fmt::format("{:g} per steradian", peak) : "beyond a double";
  throw std::invalid_argument(AmplitudeRefusal(
      p, fmt::format("its intensity along the specular ray is {}, above the {:g} its integrals take without overflowing",
                     intensity, kLargestPeakIntensity)));
}

}  // namespace

std::string AmplitudeRefusal(const ModelParameters& p, const std::string& why) {
  return fmt::format("The {} model is too strong to integrate: {}. {}", ModelName(p.kind), why, AmplitudeRemedy(p.kind));
}

std::vector<std::string> ModelNames() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : kModels) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return kModels.at(a) < kModels.at(b); });
  return names;
}

ModelKind ModelKindNamed(const std::string& model) {
  const auto known = kModels.find(model);
  if (known == kModels.end()) {
    std::string names;
    for (const std::string& name : ModelNames()) names += (names.empty() ? "" : ", ") + name;
    throw std::invalid_argument(fmt::format("There is no model \"{}\"; the models are {}.", model, names));
  }
  return known->second;
}

void ResolveModel(ModelOptions& o) {
  o.parameters.kind = ModelKindNamed(o.model);
  CheckParameterTexts(o);
  CheckParameterValues(o.parameters);
  o.parameters.side = o.side == "transmit" ? ScatterSide::kTransmit : ScatterSide::kReflect;
  o.parameters.spectrumForm = o.profile.empty()          ? SpectrumForm::kSurface
                              : o.profile == "one-sided" ? SpectrumForm::kOneSidedProfile
                                                         : SpectrumForm::kTwoSidedProfile;
  o.parameters.materialQ = !o.index.empty() && ParseIndex(o.index, o.parameters.index);
  o.parameters.polarisation = o.polarisation == "s"   ? Polarisation::kS
                              : o.polarisation == "p" ? Polarisation::kP
                                                      : Polarisation::kUnpolarised;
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
  RefuseOverflowingAmplitude(o.parameters);
}

void PrintModelNotes(const ModelParameters& p, std::ostream& out) {
  if (p.kind == ModelKind::kElliptical && p.symmetrise && std::fmod(p.orientation, kQuarterTurn) != 0) {
    out << fmt::format(
        "Note: --symmetrise builds the mean of the ellipse at {:g} degrees and its mirror image at {:g} degrees: "
        "two crossed lobes of half the height, which the plug-in serves alike in every quadrant.\n",
        p.orientation, -p.orientation);
  }
  if (p.kind == ModelKind::kKCorrelation) {
    PrintSurfaceNote(p, out);
    PrintQNote(p, out);
  }
}

}  // namespace tqln::tool
