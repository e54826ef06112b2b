// The make-tables command that builds a fitted model's set, printed beside
// the fitted parameters so that a user can enter them elsewhere or rebuild
// the set: every number as the shortest decimal that reads back as the
// same double, so that the command builds the very model that was fitted.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

// For a Harvey-Shack, ABg, Lambertian (a flat fit's floor alone) or
// K-correlation model (with its floor, its side, and for K-correlation its
// wavelength and Q): make-tables' arguments after
// the program's name, DIR first.
std::vector<std::string> MakeTablesArguments(const ModelParameters& model, const std::string& dir);

// The same as one line, "tqln7316 make-tables DIR --model ...".
std::string MakeTablesLine(const ModelParameters& model, const std::string& dir = "DIR");

}  // namespace tqln::tool
