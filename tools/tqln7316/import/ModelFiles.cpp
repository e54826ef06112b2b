/*
 * A file named for another model throws before it is opened; otherwise its spectrum is stored in
 * the options first, for ResolveModel to work with.
 */
#include "tools/tqln7316/import/ModelFiles.h"

#include <stdexcept>

#include "tools/tqln7316/import/ReadPsd.h"

namespace tqln::tool {

void ResolveModelWithFiles(ModelOptions& o, unsigned threads) {
  if (!o.psdFile.empty()) {
    if (o.model != "psd") {
      throw std::invalid_argument("--psd-file gives the psd model its spectrum: give it with --model psd.");
    }
    o.parameters.psd = SpectrumFromPsdFile(o.psdFile, SpectrumFormOf(o.profile));
  }
  ResolveModel(o, threads);
}

}  // namespace tqln::tool
