// A scatter model as a command names it (make-tables builds from it; a
// command that compares rays with the model reads the same), and the checks
// that refuse a model the tables can't hold.
#pragma once

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

struct ModelOptions {
  std::string model;  // its name, as --model takes it
  std::string side = "reflect";
  std::string profile;                       // k-correlation: "one-sided" or "two-sided" profile spectrum, or empty
  std::string index;                         // k-correlation: the material's "n,k", or empty for a constant Q
  std::string polarisation = "unpolarised";  // with the material: s, p or unpolarised
  std::string particleIndex;                 // particles: their "n,k", or empty for the common dust
  std::string particleDiameters;             // particles: "MIN,MAX" in um, or empty for 1 um to L um
  ModelParameters parameters;
};

// "n,k": a complex refractive index n + i k with n > 0 and k >= 0, both
// finite. False for anything else.
bool ParseIndex(const std::string& text, std::complex<double>& index);

// The names --model takes, in the order of the models' kinds.
std::vector<std::string> ModelNames();

// The model of a name --model takes; std::invalid_argument, listing the
// models, for one that is none.
ModelKind ModelKindNamed(const std::string& name);

// "a,b": two finite numbers with 0 < a < b. False for anything else.
bool ParseDiameterRange(const std::string& text, double& smallest, double& largest);

// Completes the parameters from the names given, each checked against its
// rule (ModelParameterTable.h), and works out the scatter of any particles
// on up to `threads` threads (0: every core). A model the tables can't
// hold (one that breaks the x/y mirror symmetry the plug-in assumes, a
// reflection-only model on the transmitted side, or amplitudes whose
// integrals overflow) is bad usage: it throws std::invalid_argument, whose
// what() says why and what to give instead.
void ResolveModel(ModelOptions& options, unsigned threads = 0);

// The sentence that refuses a model too large to integrate, `why` saying
// what overflowed.
std::string AmplitudeRefusal(const ModelParameters& parameters, const std::string& why);

// Refuses (std::invalid_argument, AmplitudeRefusal's sentence) a tabulated
// model whose grid at any node holds an intensity too strong for the
// builder's integrals, which would overflow: checked before anything of it
// is integrated. Nothing for the other kinds, which ResolveModel checks.
void RefuseOverflowingTabulation(const ModelParameters& parameters);
// The same at the node of table `number` alone.
void RefuseOverflowingTabulation(const ModelParameters& parameters, int number);

// Notes and warnings about a resolved model: what --symmetrise changes; for
// k-correlation the surface's rms roughness against the smooth-surface limit
// (a warning beyond it) and which Q is used, with the material's the total
// integrated scatter against that of the constant Q of its Fresnel
// reflectance; for particles their size distribution, the share of the
// surface they cover and their total integrated scatter at normal
// incidence, with the share of each part when they are added to a model.
void PrintModelNotes(const ModelParameters& parameters, std::ostream& out);

}  // namespace tqln::tool
