// Watches every file the process opens by descriptor, the plug-in's own
// opens included: this file defines open, open64 and openat for the whole
// process and forwards each call to the C library's after telling the
// watcher. An executable that links it must export the three names
// (-Wl,--export-dynamic-symbol), so that libraries it loads bind to them.
// POSIX only.
#pragma once

namespace tqln::host {

// Called with the path and flags of every open, before the file is opened,
// from whichever thread opens it; a file opened relative to a folder's
// descriptor (openat) with its whole path. Null stops watching.
using OpenWatcher = void (*)(const char* path, int flags);

void WatchOpens(OpenWatcher watcher);

}  // namespace tqln::host
