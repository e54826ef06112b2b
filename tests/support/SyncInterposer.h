// Watches every fsync of the process, as host/OpenInterposer.h watches its
// opens: this file defines fsync for the whole process and forwards each
// call to the C library's after telling the watcher which file it syncs.
// An executable whose loaded libraries must be watched too exports the name
// (-Wl,--export-dynamic-symbol=fsync); calls from its own code and the
// static libraries it links bind to it anyway. POSIX only.
#pragma once

namespace tqln::test {

// Called with the path of the file an fsync is about to write through (as
// /proc/self/fd names it, or "" where that can't be read), from whichever
// thread syncs it. Null stops watching.
using SyncWatcher = void (*)(const char* path);

void WatchSyncs(SyncWatcher watcher);

}  // namespace tqln::test
