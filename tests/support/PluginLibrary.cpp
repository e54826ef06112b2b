/*
 * Passes the plug-in path fixed at compile time to host::PluginCopy.
 */
#include "tests/support/PluginLibrary.h"

#ifndef TQLN_PLUGIN_PATH
#error "TQLN_PLUGIN_PATH must name the built plug-in"
#endif

namespace tqln::test {

PluginLibrary::PluginLibrary() : host::PluginCopy(TQLN_PLUGIN_PATH) {}

}  // namespace tqln::test
