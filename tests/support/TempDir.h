// A fresh temporary directory for a test, removed with everything in it.
#pragma once

#include "host/TempDir.h"

namespace tqln::test {

using host::TempDir;

}  // namespace tqln::test
