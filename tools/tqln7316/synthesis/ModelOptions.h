// A scatter model as a command names it (make-tables builds from it; a
// command that compares rays with the model reads the same), and the checks
// that refuse a model the tables can't hold.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

struct ModelOptions {
  std::string model;  // its name, as --model takes it
  std::string side = "reflect";
  ModelParameters parameters;
};

// The names --model takes, in the order of the models' kinds.
std::vector<std::string> ModelNames();

// Completes the parameters from the names given. A model the tables can't
// hold (one that breaks the x/y mirror symmetry the plug-in assumes, or a
// reflection-only model on the transmitted side) is bad usage: it throws
// std::invalid_argument, whose what() says why and what to give instead.
void ResolveModel(ModelOptions& options);

// Notes and warnings about a resolved model: what --symmetrise changes, a
// surface too rough for Rayleigh-Rice.
void PrintModelNotes(const ModelParameters& parameters, std::ostream& out);

}  // namespace tqln::tool
