// The version of the tool and of the package that write a set: the one
// `--version` prints, the Windows files carry and every JSON document and
// manifest records.
#pragma once

namespace tqln::host {

const char* ToolVersion();

}  // namespace tqln::host
