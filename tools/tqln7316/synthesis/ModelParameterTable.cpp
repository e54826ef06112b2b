/*
 * Keeps the model options as one table of rows and answers from it which models take an option,
 * what its help and default are, and why a value is refused. A row holds a pointer to the member
 * it sets, in ModelParameters for numbers and flags and in ModelOptions for texts, so one loop can
 * read every field. A problem is a phrase that is empty for a good value; the refusals put the
 * option's name before it, and the two Check functions throw the first one they meet. Index and
 * diameter texts are tried with the parsers that later read them, so both places accept the same
 * texts.
 */
#include "tools/tqln7316/synthesis/ModelParameterTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

using K = ModelKind;

// What every parameter has: its names, its kind, what it means and the
// models that take it.
ModelParameter Named(const char* option, const char* keyword, ParameterKind kind, const char* meaning,
                     std::vector<ModelKind> models) {
  // Sets only what the three kinds share. The member pointers of the other kinds keep
  // ModelParameter's defaults, so readers must look at the kind before they follow one.
  ModelParameter p;
  p.option = option;
  p.keyword = keyword;
  p.kind = kind;
  p.meaning = meaning;
  p.models = std::move(models);
  return p;
}

// Unit and note must point to a string, empty for none, and never be null: HelpText reads their
// first character.
ModelParameter Number(const char* option, const char* keyword, double ModelParameters::*field, ValueRule rule,
                      const char* unit, const char* meaning, std::vector<ModelKind> models, const char* note = "") {
  ModelParameter p = Named(option, keyword, ParameterKind::kNumber, meaning, std::move(models));
  p.number = field;
  p.rule = rule;
  p.unit = unit;
  p.note = note;
  return p;
}

// A flag has no rule, as both of its values are valid; CheckParameterValues passes over it.
ModelParameter Flag(const char* option, const char* keyword, bool ModelParameters::*field, const char* meaning,
                    std::vector<ModelKind> models) {
  ModelParameter p = Named(option, keyword, ParameterKind::kFlag, meaning, std::move(models));
  p.flag = field;
  return p;
}

// Choices matter only to the kChoice form. The index and diameter forms pass an empty list, since
// a parser decides on them; a kChoice row with an empty list would refuse every text but an empty
// one.
ModelParameter Text(const char* option, const char* keyword, std::string ModelOptions::*field,
                    std::vector<std::string> choices, const char* meaning, std::vector<ModelKind> models,
                    TextForm form = TextForm::kChoice, const char* unit = "") {
  ModelParameter p = Named(option, keyword, ParameterKind::kText, meaning, std::move(models));
  p.text = field;
  p.form = form;
  p.unit = unit;
  p.choices = std::move(choices);
  return p;
}

std::vector<ModelParameter> MakeTable() {
  using MP = ModelParameters;
  using MO = ModelOptions;
  // An empty list of models means that every model takes the option. The checks run over all rows
  // whatever the model, so a new field's default must satisfy its own rule, or no model would
  // pass. The order of the rows is the order in which ParametersOf lists them and in which the
  // first bad value is found.
  return {
      Text("--side", "side", &MO::side, {"reflect", "transmit"},
           "reflect or transmit: which scatter the set holds, and so which normal the host gives", {}),
      Number("--sigma", "sigma", &MP::sigma, ValueRule::kPositive, "degrees", "width", {K::kGaussian}),
      Number("--sigma-growth", "sigma_growth", &MP::sigmaGrowth, ValueRule::kNotNegative,
             "degrees per degree of incidence", "growth of the widths with the incidence polar angle",
             {K::kGaussian, K::kElliptical}),
      Number("--peak", "peak", &MP::peak, ValueRule::kPositive, "1/sr",
             "intensity at theta = 0 (gaussian) or BSDF at its centre (elliptical)", {K::kGaussian, K::kElliptical}),
      Number("--A", "a", &MP::a, ValueRule::kPositive, "1/sr", "A", {K::kAbg}),
      Number("--B", "b", &MP::b, ValueRule::kPositive, "", "B", {K::kAbg}),
      Number("--g", "g", &MP::g, ValueRule::kPositive, "", "g", {K::kAbg}),
      Number("--b0", "b0", &MP::b0, ValueRule::kPositive, "1/sr", "BSDF at the specular direction",
             {K::kHarveyShack}),
      Number("--l", "l", &MP::l, ValueRule::kPositive, "direction cosines", "shoulder", {K::kHarveyShack}),
      Number("--s", "s", &MP::s, ValueRule::kNotPositive, "", "far log-log slope", {K::kHarveyShack}),
      Number("--rho", "rho", &MP::rho, ValueRule::kFraction, "", "total reflectance (or transmittance)",
             {K::kLambertian}),
      Number("--psd-A", "psd_a", &MP::psdA, ValueRule::kPositive, "um^4 (um^3 for a profile spectrum)",
             "spectrum amplitude A", {K::kKCorrelation}),
      Number("--psd-B", "psd_b", &MP::psdB, ValueRule::kPositive, "um", "correlation length B", {K::kKCorrelation}),
      Number("--psd-C", "psd_c", &MP::psdC, ValueRule::kPositive, "", "spectral exponent C", {K::kKCorrelation}),
      Number("--wavelength", "wavelength", &MP::wavelength, ValueRule::kPositive, "um",
             "k-correlation, particles: wavelength", {}),
      Text("--psd-1d", "psd_1d", &MO::profile, {"one-sided", "two-sided"},
           "A, B, C are a profile spectrum's, converted to the surface's: one-sided (over positive spatial "
           "frequencies, twice the two-sided) or two-sided (over both signs); unset, the surface's own",
           {K::kKCorrelation}),
      Number("--reflectance", "reflectance", &MP::reflectance, ValueRule::kFraction, "",
             "k-correlation: Q as a constant at every angle, about the specular reflectance; particles: the "
             "substrate's reflectance",
             {}),
      Text("--index", "index", &MO::index, {},
           "k-correlation: the material's complex refractive index N,K (N + iK): Q becomes Rayleigh-Rice's "
           "polarisation factor of it, with the angles (unset, Q is the constant reflectance); particles: the "
           "substrate reflects with its Fresnel reflectance of unpolarised light",
           {}, TextForm::kIndex),
      Text("--polarisation", "polarisation", &MO::polarisation, {"s", "p", "unpolarised"},
           "the incident light when the index is given, s, p or unpolarised, summed over both scattered "
           "polarisations", {K::kKCorrelation}),
      Number("--sigma-major", "sigma_major", &MP::sigmaMajor, ValueRule::kPositive, "degrees",
             "width along the orientation", {K::kElliptical}),
      Number("--sigma-minor", "sigma_minor", &MP::sigmaMinor, ValueRule::kPositive, "degrees", "width across it",
             {K::kElliptical}),
      Number("--orientation", "orientation", &MP::orientation, ValueRule::kFinite, "degrees",
             "azimuth of the major axis on the surface from +x (0 or 90 unless symmetrised)", {K::kElliptical}),
      Flag("--symmetrise", "symmetrise", &MP::symmetrise,
           "the mean of the ellipse and its mirror image about the x axis, which the plug-in can serve",
           {K::kElliptical}),
      Number("--cleanliness", "cleanliness", &MP::cleanliness, ValueRule::kUnsetOrLevel, "",
             "the surface's cleanliness level L of IEST-STD-CC1246D", {K::kParticulate}),
      Number("--particles", "particles", &MP::particles, ValueRule::kUnsetOrLevel, "",
             "particles of this cleanliness level added to the model (0: none)",
             {K::kGaussian, K::kAbg, K::kElliptical, K::kLambertian, K::kHarveyShack, K::kKCorrelation}),
      Number("--particle-slope", "particle_slope", &MP::particleSlope, ValueRule::kPositive, "",
             "particles: the slope s of the size distribution", {}),
      Text("--particle-diameters", "particle_diameters", &MO::particleDiameters, {},
           "particles: MIN,MAX, the diameters held (from 1 um; unset, 1 um to L um)", {}, TextForm::kDiameters, "um"),
      Text("--particle-index", "particle_index", &MO::particleIndex, {},
           "particles: their complex refractive index N,K (unset, 1.53,0.008, a common mineral dust)", {},
           TextForm::kIndex),
      Number("--floor", "floor", &MP::floor, ValueRule::kFraction, "",
             "Lambertian floor added to the model: its total reflectance", {}),
      Number("--max-angle", "max_angle", &MP::maxAngle, ValueRule::kScatterAngle, "degrees", "largest scatter angle",
             {}, "by default the whole half-space the side serves (90 degrees plus the incidence angle); a lower one "
                 "cuts off scatter that the table scalar still counts. Above the cone limit (40.55) the plug-in tilts "
                 "by cos(theta), from 50 every angle takes row 50's azimuths"),
  };
}

// Overloads the row builder of the same name and is told apart by its single argument. The format
// keeps six significant digits without trailing zeros: 40.55 stays 40.55, while 1234567 becomes
// 1.23457e+06.
std::string Number(double value) { return fmt::format("{:g}", value); }

std::string ModelList(const std::vector<ModelKind>& models) {
  std::string list;
  for (const ModelKind kind : models) list += (list.empty() ? "" : ", ") + std::string(ModelName(kind));
  return list;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers to its rows
// stay valid; ParametersOf hands out such pointers.
const std::vector<ModelParameter>& ModelParameterTable() {
  static const std::vector<ModelParameter> table = MakeTable();
  return table;
}

// Each phrase has to read on after "must be", where ValueProblem puts it. The range of the scatter
// angle is formatted from the constants the test uses, so the text and the test can't drift apart.
// The switch has no default, which lets a compiler warn when a new rule is missing here.
std::string RuleText(ValueRule rule) {
  switch (rule) {
    case ValueRule::kFinite: return "a finite number";
    case ValueRule::kPositive: return "above 0";
    case ValueRule::kNotNegative: return "0 or more";
    case ValueRule::kFraction: return "from 0 to 1";
    case ValueRule::kNotPositive: return "0 or less";
    case ValueRule::kScatterAngle: return fmt::format("from {:g} to {:g}", kSmallestMaxAngle, kWholeHalfSpace);
    case ValueRule::kUnsetOrLevel: return "0 (none) or above";
  }
  return "";
}

// Joins up to four parts: the models and a colon, the meaning, a comma and the unit, a semicolon
// and the note. Empty parts drop out with their separators, so --g shows just its model and
// meaning, and --side, which every model takes, just its meaning.
std::string HelpText(const ModelParameter& parameter) {
  std::string help = parameter.models.empty() ? "" : ModelList(parameter.models) + ": ";
  help += parameter.meaning;
  if (*parameter.unit != '\0') help += std::string(", ") + parameter.unit;
  if (*parameter.note != '\0') help += std::string("; ") + parameter.note;
  return help;
}

bool TakesParameter(const ModelParameter& parameter, ModelKind kind) {
  return parameter.models.empty() || std::find(parameter.models.begin(), parameter.models.end(), kind) != parameter.models.end();
}

// An unknown name throws from ModelKindNamed before any row is read. The pointers refer to the
// static table's rows, so callers don't own them.
std::vector<const ModelParameter*> ParametersOf(const std::string& model) {
  const ModelKind kind = ModelKindNamed(model);
  std::vector<const ModelParameter*> taken;
  for (const ModelParameter& p : ModelParameterTable()) {
    if (TakesParameter(p, kind)) taken.push_back(&p);
  }
  return taken;
}

// Reads the member from a freshly constructed object, so the defaults are stated in the structs
// alone and the text follows them. The string is returned by value, as the temporary is gone after
// the return. A text that is unset by default, such as --index, gives an empty string.
std::string DefaultText(const ModelParameter& parameter) {
  switch (parameter.kind) {
    case ParameterKind::kNumber: return Number(ModelParameters{}.*parameter.number);
    case ParameterKind::kFlag: return ModelParameters{}.*parameter.flag ? "true" : "false";
    case ParameterKind::kText: return ModelOptions{}.*parameter.text;
  }
  return "";
}

// Infinite and NaN values are refused before the rule is looked at, since infinity would pass a
// test such as value > 0. A value that fails its rule leaves the switch by its break and reaches
// the common message: 1.5 for a fraction gives "must be from 0 to 1, not 1.5".
std::string ValueProblem(const ModelParameter& parameter, double value) {
  if (!std::isfinite(value)) return fmt::format("must be a finite number, not {}", Number(value));
  switch (parameter.rule) {
    case ValueRule::kFinite: return "";
    case ValueRule::kPositive: if (value > 0) return ""; break;
    case ValueRule::kNotNegative: if (value >= 0) return ""; break;
    case ValueRule::kFraction: if (value >= 0 && value <= 1) return ""; break;
    case ValueRule::kNotPositive: if (value <= 0) return ""; break;
    // Both ends are included, as in the phrase RuleText gives for them.
    case ValueRule::kScatterAngle: if (value >= kSmallestMaxAngle && value <= kWholeHalfSpace) return ""; break;
    case ValueRule::kUnsetOrLevel: if (value >= 0) return ""; break;
  }
  return fmt::format("must be {}, not {}", RuleText(parameter.rule), Number(value));
}

// Meant for a value ValueProblem has already turned down. Unlike TextRefusal, it doesn't return an
// empty string for a good value, so its result can't serve as the test.
std::string ValueRefusal(const ModelParameter& parameter, double value) {
  return fmt::format("{} {}.", parameter.option, ValueProblem(parameter, value));
}

// Tests every number in the table, including those the chosen model doesn't take: a correlation
// length of 0 is refused for a gaussian model too.
void CheckParameterValues(const ModelParameters& parameters) {
  for (const ModelParameter& p : ModelParameterTable()) {
    if (p.kind != ParameterKind::kNumber) continue;
    const double value = parameters.*p.number;
    if (!ValueProblem(p, value).empty()) throw std::invalid_argument(ValueRefusal(p, value));
  }
}

std::string TextProblem(const ModelParameter& parameter, const std::string& value) {
  // Empty means unset for every text but the side, which must be one of its choices. Comparing the
  // member pointers picks out that row without relying on its option name.
  if (value.empty() && parameter.text != &ModelOptions::side) return "";
  // The parsed numbers are thrown away here, as only the verdict counts; ResolveModel and
  // ResolveParticles parse the same texts again into the parameters.
  switch (parameter.form) {
    case TextForm::kIndex: {
      std::complex<double> index;
      return ParseIndex(value, index) ? "" : fmt::format("must be N,K with N > 0 and K >= 0, not \"{}\"", value);
    }
    case TextForm::kDiameters: {
      double smallest = 0, largest = 0;
      return ParseDiameterRange(value, smallest, largest)
                 ? ""
                 : fmt::format("must be MIN,MAX with 0 < MIN < MAX, not \"{}\"", value);
    }
    case TextForm::kChoice:
      break;
  }
  // The match is exact, with no abbreviations or other capitals.
  if (std::find(parameter.choices.begin(), parameter.choices.end(), value) != parameter.choices.end()) return "";
  std::string choices;
  for (std::size_t i = 0; i < parameter.choices.size(); ++i) {
    // Puts nothing before the first choice, " or " before the last and a comma before those
    // between: "reflect or transmit", "s, p or unpolarised".
    choices += (i == 0 ? "" : i + 1 == parameter.choices.size() ? " or " : ", ") + parameter.choices[i];
  }
  return fmt::format("must be {}, not \"{}\"", choices, value);
}

// Empty for a good text, so callers can use the result both as the test and as the message.
std::string TextRefusal(const ModelParameter& parameter, const std::string& value) {
  const std::string problem = TextProblem(parameter, value);
  return problem.empty() ? "" : fmt::format("{} {}.", parameter.option, problem);
}

// First each text by itself, in the table's order, then the one rule that joins two options, which
// can count on both being well formed.
void CheckParameterTexts(const ModelOptions& options) {
  for (const ModelParameter& p : ModelParameterTable()) {
    if (p.kind != ParameterKind::kText) continue;
    const std::string refusal = TextRefusal(p, options.*p.text);
    if (!refusal.empty()) throw std::invalid_argument(refusal);
  }
  // Without the material Q is a constant, the same for every polarisation.
  if (options.index.empty() && options.polarisation != ModelOptions{}.polarisation) {
    // The comparison is with the default, so leaving --polarisation alone never asks for an index,
    // while "s" or "p" without one is refused rather than silently ignored.
    throw std::invalid_argument(fmt::format(
        "--polarisation {} needs --index N,K: the light's polarisation only matters to the material's Q.",
        options.polarisation));
  }
}

}  // namespace tqln::tool
