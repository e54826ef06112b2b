// Moments of a run where a test can hold the tool, to interrupt it or to act
// beside it at a moment it chooses rather than one it hopes the clock gives
// it: a write's staging folder made, a table built, a set half written,
// rays being traced.
#pragma once

namespace tqln::host {

// When the environment variable TQLN7316_PAUSE_AT names `point`, the first
// thread to reach it says so on standard error ("tqln7316: paused at
// POINT"), then waits for a line or the end of standard input before it
// goes on; other threads, and later visits, go on at once. Otherwise, and
// where standard input is empty (/dev/null), it returns at once. A test
// reads the line to know the moment has come, interrupts or acts, then
// closes the tool's input to let it go on.
void PausePoint(const char* point);

}  // namespace tqln::host
