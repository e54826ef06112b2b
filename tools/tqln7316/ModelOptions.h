// The scatter-model options every command that takes a model shares
// (make-tables builds from them; a command that compares rays with the model
// reads the same), and the checks that refuse a model the tables can't hold.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/ScatterModel.h"

namespace CLI {
class App;
}

namespace tqln::tool {

struct ModelOptions {
  std::string model;  // its name, as --model takes it
  std::string side = "reflect";
  ModelParameters parameters;
};

// Declares --model, --side, --max-angle and every model's parameters on
// `sub`; a command that can do without a model makes --model optional.
void AddModelOptions(CLI::App& sub, ModelOptions& options, bool modelRequired = true);

// What the model options mean, for a command's help.
const char* ModelHelp();

// Completes the parameters from the names given and refuses, with a message,
// a model the tables can't hold: one that breaks the x/y mirror symmetry
// the plug-in assumes, or a reflection-only model on the transmitted side.
// False is bad usage.
bool ResolveModel(ModelOptions& options, std::ostream& err);

// Notes and warnings about a resolved model: what --symmetrise changes, a
// surface too rough for Rayleigh-Rice.
void PrintModelNotes(const ModelParameters& parameters, std::ostream& out);

}  // namespace tqln::tool
