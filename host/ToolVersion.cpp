#include "host/ToolVersion.h"

#ifndef TQLN_VERSION
#error "TQLN_VERSION must give the project's version"
#endif

namespace tqln::host {

const char* ToolVersion() { return TQLN_VERSION; }

}  // namespace tqln::host
