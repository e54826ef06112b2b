// Runs one function on several threads at once: CreateThread on Windows
// (the win32 thread model of the cross compiler has no std::thread), and
// std::thread elsewhere.
#pragma once

namespace tqln::driver {

using ThreadFn = void (*)(void* argument);

// Starts fn(arguments[i]) on `count` threads and waits for all of them.
// False when a thread could not be started (those started are still joined).
bool RunOnThreads(int count, ThreadFn fn, void* const* arguments);

}  // namespace tqln::driver
