// What check, show and diff say of a set's manifest (host's SetManifest):
// where the set came from, in sentences, and in their JSON documents.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>

#include "host/SetManifest.h"

namespace tqln::tool {

// Where the set came from, as sentences of their own (a capital first), as
// check and show begin.
void PrintProvenance(const host::ManifestRead& manifest, std::ostream& out);

// The manifest as the JSON outputs of check, show and diff give it: its
// state ("read", "none", "unreadable"), and what it says.
nlohmann::json ManifestJson(const host::ManifestRead& manifest);

}  // namespace tqln::tool
