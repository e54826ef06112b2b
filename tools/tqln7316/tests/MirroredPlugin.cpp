// A plug-in with its azimuth mirrored, the fault of a sampler with one sign
// flipped: it loads the real plug-in and reflects every direction that comes
// back across the plane of the incoming ray k and the sampler's first frame
// axis u1 = (n, 0, -l)/g. That turns the transverse part b along
// u2 = (-l*m, g*g, -m*n)/g into -b, so each ray keeps its scatter angle and
// its table, and only the azimuth goes the wrong way round.
#include <dlfcn.h>

#include <cmath>

#include "plugin/DataBlock.h"

#ifndef TQLN_REAL_PLUGIN
#error "TQLN_REAL_PLUGIN must name the plug-in to mirror"
#endif

namespace {

using ScatterFunction = int (*)(double*);
using NamesFunction = int (*)(char*);

template <class Function>
Function Find(const char* name) {
  static void* const library = dlopen(TQLN_REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int UserParamNames(char* names) {
  static const NamesFunction real = Find<NamesFunction>("UserParamNames");
  return real == nullptr ? -1 : real(names);
}

extern "C" __attribute__((visibility("default"))) int UserScatterDefinition(double* block) {
  static const ScatterFunction real = Find<ScatterFunction>("UserScatterDefinition");
  if (real == nullptr) return -1;
  const double l = block[tqln::kSlotDirectionX], m = block[tqln::kSlotDirectionY], n = block[tqln::kSlotDirectionZ];
  const int result = real(block);
  if (result != 0) return result;
  const double g = std::sqrt(n * n + l * l);
  const double u2[3] = {-l * m / g, g, -m * n / g};
  double* d = block + tqln::kSlotDirectionX;
  const double b = d[0] * u2[0] + d[1] * u2[1] + d[2] * u2[2];
  for (int i = 0; i < 3; ++i) d[i] -= 2 * b * u2[i];
  return result;
}
