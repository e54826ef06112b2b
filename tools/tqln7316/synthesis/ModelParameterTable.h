// Every parameter of the scatter models, once: its option on the command
// line and its keyword in Python, where it is held, its unit and default,
// the models that take it and the rule its values keep. The command
// declares its options from it, Python its keywords, and both refuse a
// value with the one check here, in the same words.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {

// What a number must be.
enum class ValueRule {
  kFinite,        // any finite number
  kPositive,      // above 0
  kNotNegative,   // 0 or more
  kFraction,      // from 0 to 1: a reflectance or transmittance
  kNotPositive,   // 0 or less
  kScatterAngle,  // from kSmallestMaxAngle to 180 degrees
  kUnsetOrLevel,  // 0 for none, or a level above 0
};

// What a text holds.
enum class TextForm {
  kChoice,     // one of the parameter's choices, or unset
  kIndex,      // a complex refractive index N,K (ParseIndex)
  kDiameters,  // a range of diameters MIN,MAX in um (ParseDiameterRange)
};

// The smallest --max-angle: a cut-off closer to the passed ray holds no lobe.
constexpr double kSmallestMaxAngle = 0.1;

enum class ParameterKind {
  kNumber,  // a double of ModelParameters
  kFlag,    // a bool of ModelParameters
  kText,    // a string of ModelOptions, resolved by ResolveModel
};

struct ModelParameter {
  const char* option = "";   // on the command line: "--psd-A"
  const char* keyword = "";  // in Python: "psd_a"
  ParameterKind kind = ParameterKind::kNumber;
  double ModelParameters::*number = nullptr;
  bool ModelParameters::*flag = nullptr;
  std::string ModelOptions::*text = nullptr;
  ValueRule rule = ValueRule::kFinite;
  TextForm form = TextForm::kChoice;
  std::vector<std::string> choices;  // of a text, when it is one of a few
  const char* unit = "";             // "" for a pure number
  const char* meaning = "";
  const char* note = "";             // more on what it does, after the unit
  std::vector<ModelKind> models;  // those that take it; empty for every model
};

// The table, in the order the command's help lists them.
const std::vector<ModelParameter>& ModelParameterTable();

// Whether `kind` takes the parameter.
bool TakesParameter(const ModelParameter& parameter, ModelKind kind);

// The parameters of the model named, in the table's order (std::invalid_argument
// for a name that is no model, listing the models).
std::vector<const ModelParameter*> ParametersOf(const std::string& model);

// What the rule asks, as a phrase: "above 0", "from 0 to 1".
std::string RuleText(ValueRule rule);

// The option's help: "harvey-shack: shoulder, direction cosines".
std::string HelpText(const ModelParameter& parameter);

// The default, as the command's help shows it: "3", "false", "unpolarised".
std::string DefaultText(const ModelParameter& parameter);

// What is wrong with `value` for the parameter, or "" when it keeps the
// rule: "must be 0 or less, not 1". The command's options say it after
// their name.
std::string ValueProblem(const ModelParameter& parameter, double value);

// The sentence that refuses it: "--s must be 0 or less, not 1." (Python
// says the option as its keyword).
std::string ValueRefusal(const ModelParameter& parameter, double value);

// Throws std::invalid_argument with ValueRefusal for the first number of
// the parameters that breaks its rule.
void CheckParameterValues(const ModelParameters& parameters);

// What is wrong with a text for the parameter, or "" when it takes it
// (unset, "", is taken but for the side): "must be s, p or unpolarised,
// not \"q\"".
std::string TextProblem(const ModelParameter& parameter, const std::string& value);
// The sentence that refuses it, or "".
std::string TextRefusal(const ModelParameter& parameter, const std::string& value);

// Throws std::invalid_argument for the first text of the options that its
// parameter does not take, and for a polarisation without the material it
// is the light of.
void CheckParameterTexts(const ModelOptions& options);

}  // namespace tqln::tool
