/*
 * Turns a scatter model given as option texts into checked parameters, refuses models the tables
 * can't hold, and prints notes on the accepted ones. ResolveModel leads the way: it finds the
 * kind, checks texts and then numbers against the parameter table, sets the enumerations, tests
 * side and symmetry, settles the particles, attaches their scatter and finally tests the peak
 * intensity. A refusal is a std::invalid_argument. The note printers expect parameters that have
 * been through this, because they integrate them again without checking. Tabulated models have a
 * separate overflow test, for one node or for all tables.
 */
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
#include "tools/tqln7316/synthesis/Mie.h"
#include "tools/tqln7316/synthesis/ModelParameterTable.h"
#include "tools/tqln7316/synthesis/ParticleSizes.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::tool {
namespace {

// Rayleigh-Rice holds for smooth surfaces: (4 pi sigma cos(theta_i) / lambda)^2 below this.
constexpr double kSmoothSurfaceLimit = 0.1;
constexpr double kQuarterTurn = 90.0;
constexpr double kNanometresPerMicrometre = 1000.0;
constexpr double kPercent = 100.0;
// The polar angle of the last table's node, which PrintQNote takes as the far end when it compares
// two Qs away from normal incidence.
constexpr double kLargestNodePolar = NodePolarAngle(kLastTableNumber);

// The map orders its entries by name, so ModelNames has to sort them again by kind. kTabulated has
// no entry: ModelKindNamed can't return it, and a tabulated model must get its kind some other
// way.
const std::map<std::string, ModelKind> kModels = {
    {"gaussian", ModelKind::kGaussian},        {"abg", ModelKind::kAbg},
    {"elliptical", ModelKind::kElliptical},    {"lambertian", ModelKind::kLambertian},
    {"harvey-shack", ModelKind::kHarveyShack}, {"k-correlation", ModelKind::kKCorrelation},
    {"particulate", ModelKind::kParticulate}};

// Particles beyond this share of the surface shade and touch one another,
// which the sum of independent particles leaves out: a warning. A
// distribution that would cover the whole surface is refused.
constexpr double kSparseCoverage = 0.01;
constexpr double kWholeSurface = 1.0;
// The diameters the counts of the printed summary start from, um.
constexpr double kCountedDiameters[] = {1, 5, 25, 50, 100};

// The surface's rms roughness, always, and a warning beyond the limit.
void PrintSurfaceNote(const ModelParameters& p, std::ostream& out) {
  // Converted first, so that sigma is the surface's own roughness whichever form A, B and C were
  // given in; the exponent tested below is the converted one too.
  const SurfaceSpectrum spectrum = TwoDimensionalSpectrum(p);
  const double sigma = SpectrumRoughness(spectrum, p.wavelength);
  // The cosine is 1 at normal incidence, where this phase is largest, so a surface within the
  // limit here is within it at every incidence. The square reaches 0.1 at a phase of about 0.316,
  // which is sigma / lambda of about 0.025: some 12.6 nm at a wavelength of 0.5 um.
  const double phase = 4 * kPi * sigma / p.wavelength;
  const char* over = spectrum.c > 2 ? "all spatial frequencies"
                                    : "the spatial frequencies up to 2 / lambda, all that scatter (with C <= 2 the "
                                      "spectrum's whole integral has no end)";
  // Empty for the surface's own spectrum, so that both sentences below read on without a gap.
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
  // The factor takes one degree-valued step of the integration to radians. It cancels in the
  // ratios the callers form, but the totals they print need it.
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
  // The permittivity is the square of the complex index: n = 2, k = 1 gives 4 - 1 + 4i = 3 + 4i.
  const std::complex<double> eps = p.index * p.index;
  const double r0 = NormalReflectance(p.index);
  out << fmt::format(
      "Q: Rayleigh-Rice's polarisation factor of the material n = {:g}, k = {:g} (permittivity {:.4g} {:+.4g} i) for "
      "{} incident light, summed over both scattered polarisations; it is the Fresnel reflectance {:.4f} at normal "
      "incidence toward the normal, and follows the angles and azimuths elsewhere.\n",
      p.index.real(), p.index.imag(), eps.real(), eps.imag(), PolarisationName(p.polarisation), r0);
  // A copy that differs only in where Q comes from, so that any difference between the totals is
  // due to Q alone. Its constant is the material's own reflectance at normal incidence, which
  // makes the two models agree there toward the normal.
  ModelParameters constant = p;
  constant.materialQ = false;
  constant.reflectance = r0;
  const double materialAt0 = NodeTis(p, 0), constantAt0 = NodeTis(constant, 0);
  const double materialAt20 = NodeTis(p, kLargestNodePolar), constantAt20 = NodeTis(constant, kLargestNodePolar);
  // The percentages are relative to the constant Q: a total of 0.011 against 0.010 prints as
  // +10.00 %.
  out << fmt::format(
      "Against the constant Q = {:.4f}: total integrated scatter {:.6g} against {:.6g} at normal incidence ({:+.2f} "
      "%), {:.6g} against {:.6g} at {:g} degrees ({:+.2f} %).\n",
      r0, materialAt0, constantAt0, (materialAt0 / constantAt0 - 1) * kPercent, materialAt20, constantAt20,
      kLargestNodePolar, (materialAt20 / constantAt20 - 1) * kPercent);
}

// The particles: their distribution and scatter; added to a model, the
// share of each part of the TIS at normal incidence.
void PrintParticleNote(const ModelParameters& p, std::ostream& out) {
  // PrintModelNotes calls this only for a level above 0, which is what lets the scatter be
  // dereferenced. The reference points into this copy, so the variants below are made as further
  // copies and this one stays unchanged.
  const ModelParameters with = WithParticleScatter(p);
  const ParticleScatter& scatter = *with.particleScatter;
  const ParticleSettings& s = scatter.Settings();
  std::string counts;
  for (const double d : kCountedDiameters) {
    counts += fmt::format("{}{:g} um {:.4g}", counts.empty() ? "" : ", ", d, ParticlesAbove(s.sizes, d));
  }
  out << fmt::format(
      "Particles of cleanliness level {:g} (IEST-STD-CC1246D, slope {:g}) from {:g} to {:g} um, index {:g} {:+g} i: "
      "per 0.1 m^2 above {}; they cover {:.3g} % of the surface (the standard's empirical {:.3g} %), with a mean "
      "scattering cross-section of {:.4g} um^2 at {:g} um.\n",
      s.sizes.level, s.sizes.slope, s.sizes.smallest, s.sizes.largest, s.index.real(), s.index.imag(), counts,
      scatter.Coverage() * kPercent, EmpiricalAreaCoverage(s.sizes.level) * kPercent, scatter.Scattering(),
      s.wavelength);
  // Coverage is a share, not a percentage: the warning starts above 0.01, printed as 1 %.
  if (scatter.Coverage() > kSparseCoverage) {
    out << fmt::format(
        "Warning: particles covering {:.3g} % of the surface shade one another, which the sum over independent "
        "particles leaves out.\n",
        scatter.Coverage() * kPercent);
  }
  // The particles as a model of their own. Where they were added to another model, their level
  // moves from particles to cleanliness, the field the particulate kind reads, and the floor is
  // dropped because it belongs to the surface's part. The scatter already worked out comes along
  // in the copy.
  ModelParameters alone = with;
  if (p.kind != ModelKind::kParticulate) {
    alone.kind = ModelKind::kParticulate;
    alone.cleanliness = p.particles;
    alone.particles = 0;
    alone.floor = 0;
  }
  const double particles = NodeTis(alone, 0);
  const char* substrate = p.materialQ ? "the Fresnel reflectance of its --index" : "the constant --reflectance";
  out << fmt::format("The particles' total integrated scatter at normal incidence: {:.6g}, on a substrate of {}.\n",
                     particles, substrate);
  if (p.kind == ModelKind::kParticulate) return;
  // The other part: the same model with its floor but without particles. Both the level and the
  // attached scatter must go, or the particles would be counted twice in the total. Parts of 0.018
  // and 0.002 print as 90.0 % and 10.0 % of 0.02.
  ModelParameters surface = with;
  surface.particles = 0;
  surface.particleScatter.reset();
  const double rest = NodeTis(surface, 0), total = particles + rest;
  out << fmt::format(
      "Of the total integrated scatter at normal incidence, {:.6g}: the {} model {:.1f} %, the particles {:.1f} %.\n",
      total, ModelName(p.kind), rest / total * kPercent, particles / total * kPercent);
}

}  // namespace

// Splits at the first comma and writes the results only after every test has passed, so a refused
// text leaves the caller's values as they were. "0.5,50" gives 0.5 and 50; "5,5" is refused
// because the range would be empty.
bool ParseDiameterRange(const std::string& text, double& smallest, double& largest) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  double a = 0, b = 0;
  if (!ParseDecimal(text.substr(0, comma), a) || !ParseDecimal(text.substr(comma + 1), b)) return false;
  // The finite test is needed besides the order: an infinite upper end would pass b > a.
  if (!(std::isfinite(a) && std::isfinite(b) && a > 0 && b > a)) return false;
  smallest = a;
  largest = b;
  return true;
}

// Works like ParseDiameterRange and likewise leaves index untouched on failure, so a default held
// there survives. K may be 0, a material that doesn't absorb: "1.5,0" is accepted, "0,1" is not.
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
  // The default serves the gaussian and elliptical models, whose strength is --peak.
  switch (kind) {
    case ModelKind::kAbg: return "Give a smaller --A (or a larger --B).";
    case ModelKind::kHarveyShack: return "Give a smaller --b0.";
    case ModelKind::kKCorrelation: return "Give a smaller --psd-A.";
    case ModelKind::kParticulate: return "Give a lower --cleanliness.";
    case ModelKind::kTabulated: return "Check the measured values' unit and scale.";
    default: return "Give a smaller --peak.";
  }
}

// Every lobe is strongest along the specular ray, and at normal incidence
// no cosine lowers it: its integrals overflow where this intensity is too
// large, which is refused before the build rather than met in it.
void RefuseOverflowingAmplitude(const ModelParameters& p) {
  // The test that follows asks whether the peak is within the limit, not whether it is above it: a
  // NaN fails every comparison, so it is refused together with the infinite values.
  const double peak = ModelAt(p, 0, 0).Density(0, 0);
  // NaN or infinite when the amplitudes overflow already.
  if (peak <= kLargestPeakIntensity) return;
  const std::string intensity = std::isfinite(peak) ? fmt::format("{:g} per steradian", peak) : "beyond a double";
  throw std::invalid_argument(AmplitudeRefusal(
      p, fmt::format("its intensity along the specular ray is {}, above the {:g} its integrals take without overflowing",
                     intensity, kLargestPeakIntensity)));
}

}  // namespace

// Other kinds, and a tabulated kind with no measured values attached, pass without a test. The
// node's incidence angles follow from the table number, and the peak of the whole grid there is
// compared, not just the value along the specular ray.
void RefuseOverflowingTabulation(const ModelParameters& p, int number) {
  if (p.kind != ModelKind::kTabulated || !p.tabulated) return;
  const double peak = p.tabulated->NodeIntensity(NodePolarAngle(number), NodeAzimuthAngle(number))->Peak();
  if (peak <= kLargestPeakIntensity) return;
  throw std::invalid_argument(AmplitudeRefusal(
      p, fmt::format("its intensity reaches {:g} per steradian at table {}, above the {:g} its integrals take without "
                     "overflowing",
                     peak, number, kLargestPeakIntensity)));
}

// Goes through the positions in order and translates each to the table number the test for one
// node takes. The first table that is too strong throws, so the message names that one only.
void RefuseOverflowingTabulation(const ModelParameters& p) {
  for (int position = 0; position < kTableCount; ++position) RefuseOverflowingTabulation(p, TableNumberAt(position));
}

// The full stop after `why` is added here, so callers pass a clause without one. The closing
// advice follows from the kind: a harvey-shack model ends with "Give a smaller --b0."
std::string AmplitudeRefusal(const ModelParameters& p, const std::string& why) {
  return fmt::format("The {} model is too strong to integrate: {}. {}", ModelName(p.kind), why, AmplitudeRemedy(p.kind));
}

// Iterating the map gives alphabetical order, abg first; the sort puts the names in the order of
// the enumeration instead. The lookups in the comparison can't fail, as each name came from the
// map itself.
std::vector<std::string> ModelNames() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : kModels) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return kModels.at(a) < kModels.at(b); });
  return names;
}

// The match is exact, so "Gaussian" with a capital is refused like any unknown name.
ModelKind ModelKindNamed(const std::string& model) {
  const auto known = kModels.find(model);
  if (known == kModels.end()) {
    std::string names;
    for (const std::string& name : ModelNames()) names += (names.empty() ? "" : ", ") + name;
    throw std::invalid_argument(fmt::format("There is no model \"{}\"; the models are {}.", model, names));
  }
  return known->second;
}

namespace {

// The particles' options: the level given where the model takes it, a
// distribution the law holds for, particles the series serves, and the
// side they scatter to.
void ResolveParticles(ModelOptions& o) {
  // A reference, so the parsers below write straight into the options the caller goes on with.
  ModelParameters& p = o.parameters;
  // The two level options exclude each other: the particulate model takes --cleanliness alone,
  // every other model --particles alone. A level of 0 means not given.
  if (p.kind == ModelKind::kParticulate) {
    if (!(p.cleanliness > 0)) {
      throw std::invalid_argument("The particulate model needs the surface's cleanliness level: give --cleanliness L.");
    }
    if (p.particles > 0) {
      throw std::invalid_argument(
          "--particles adds particles to another model; the particulate model's are those of --cleanliness.");
    }
  } else if (p.cleanliness > 0) {
    throw std::invalid_argument(fmt::format(
        "--cleanliness is the particulate model's level; to add particles to the {} model give --particles L.",
        ModelName(p.kind)));
  }
  // One level from here on, whichever option gave it. At 0 there are no particles, and the
  // remaining checks, the one on the side included, don't apply.
  const double level = ParticleLevel(p);
  if (level == 0) return;
  // An empty text keeps the index the parameters already hold. The absorption limit after it is
  // tested on either one.
  if (!o.particleIndex.empty() && !ParseIndex(o.particleIndex, p.particleIndex)) {
    throw std::invalid_argument(fmt::format("--particle-index {} is not N,K with N > 0 and K >= 0.", o.particleIndex));
  }
  if (p.particleIndex.imag() > kLargestAbsorptionIndex) {
    throw std::invalid_argument(fmt::format(
        "The particles' index {:g} {:+g} i absorbs beyond the K = {:g} the scattering series is made for.",
        p.particleIndex.real(), p.particleIndex.imag(), kLargestAbsorptionIndex));
  }
  if (!o.particleDiameters.empty() &&
      !ParseDiameterRange(o.particleDiameters, p.particleSmallest, p.particleLargest)) {
    throw std::invalid_argument(fmt::format(
        "--particle-diameters {} is not MIN,MAX in um with 0 < MIN < MAX.", o.particleDiameters));
  }
  // The settings as they will be used, with the range filled in from the level where no diameters
  // were given. The checks below run on these, not on the texts, so defaults are held to the same
  // rules.
  const ParticleSettings s = ParticleSettingsOf(p);
  if (s.sizes.smallest < kSmallestCountedDiameter) {
    throw std::invalid_argument(fmt::format(
        "IEST-STD-CC1246D counts particles of {:g} um and more; below it its law would count fewer the smaller "
        "they are. Give --particle-diameters from {:g} um on.",
        kSmallestCountedDiameter, kSmallestCountedDiameter));
  }
  // A range from --particle-diameters has passed MIN < MAX already, so this catches the one taken
  // from the level: level 1 would run from 1 um to 1 um and hold nothing.
  if (!(s.sizes.largest > s.sizes.smallest)) {
    throw std::invalid_argument(fmt::format(
        "Cleanliness level {:g} has no particles above {:g} um to hold: give a level above it, or "
        "--particle-diameters MIN,MAX.",
        level, s.sizes.smallest));
  }
  // The size parameter grows with the diameter, so testing both ends covers all sizes between. At
  // 0.5 um, diameters of 1 and 100 um give about 6.28 and 628.
  const double largestSize = kPi * s.sizes.largest / s.wavelength;
  if (largestSize > kLargestSizeParameter || kPi * s.sizes.smallest / s.wavelength < kSmallestSizeParameter) {
    throw std::invalid_argument(fmt::format(
        "Particles from {:g} to {:g} um at {:g} um have size parameters pi D / lambda from {:.3g} to {:.3g}; the "
        "scattering series serves {:g} to {:g}.",
        s.sizes.smallest, s.sizes.largest, s.wavelength, kPi * s.sizes.smallest / s.wavelength, largestSize,
        kSmallestSizeParameter, kLargestSizeParameter));
  }
  if (AreaCoverage(s.sizes) >= kWholeSurface) {
    throw std::invalid_argument(fmt::format(
        "Particles of cleanliness level {:g} would cover {:.3g} % of the surface: more than all of it.", level,
        AreaCoverage(s.sizes) * kPercent));
  }
  // Relies on ResolveModel having set the side before the particles are resolved.
  if (p.side != ScatterSide::kReflect) {
    throw std::invalid_argument(
        "Particles are modelled on a reflecting surface, lit by the beam and by its reflection: --side reflect "
        "only.");
  }
}

}  // namespace

// The order matters: the conversions below trust the texts checked first, the symmetry test reads
// checked numbers, and each step fills fields a later one uses. A throw can leave the options
// partly completed, so they shouldn't be used after one.
void ResolveModel(ModelOptions& o, unsigned threads) {
  o.parameters.kind = ModelKindNamed(o.model);
  CheckParameterTexts(o);
  CheckParameterValues(o.parameters);
  // Only texts that passed CheckParameterTexts arrive here, so the last branch of each choice
  // stands for what is left: reflect, two-sided, and for the polarisation unpolarised or an empty
  // text.
  o.parameters.side = o.side == "transmit" ? ScatterSide::kTransmit : ScatterSide::kReflect;
  o.parameters.spectrumForm = o.profile.empty()          ? SpectrumForm::kSurface
                              : o.profile == "one-sided" ? SpectrumForm::kOneSidedProfile
                                                         : SpectrumForm::kTwoSidedProfile;
  // Parsing fills the index as a side effect and runs only when a text was given; without one Q
  // stays the constant reflectance.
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
  // Particles are checked before their scatter is worked out, and the scatter is attached before
  // the peak is tested, so that the test sees the model as it will be integrated.
  ResolveParticles(o);
  o.parameters = WithParticleScatter(o.parameters, threads);
  RefuseOverflowingAmplitude(o.parameters);
}

void PrintModelNotes(const ModelParameters& p, std::ostream& out) {
  // An ellipse at a multiple of 90 degrees is its own mirror image, so --symmetrise changes
  // nothing and no note is due: the remainder is 0 for 0, 90 or -180, but 30 for 30.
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
  // Outside the branch above, because the particulate model and any model with added particles
  // both have a level.
  if (ParticleLevel(p) > 0) PrintParticleNote(p, out);
}

}  // namespace tqln::tool
