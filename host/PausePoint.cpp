#include "host/PausePoint.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tqln::host {
namespace {

// Read once: the points are reached on hot paths (every few thousand rays).
const char* NamedPoint() {
  static const char* const named = std::getenv("TQLN7316_PAUSE_AT");
  return named;
}

std::atomic<bool> paused{false};

}  // namespace

void PausePoint(const char* point) {
  const char* named = NamedPoint();
  if (named == nullptr || std::strcmp(named, point) != 0) return;
  // One pause a run: another worker at the same point goes on, so that a
  // test lets the tool go with one close of its input.
  if (paused.exchange(true)) return;
  // fputs, not printf: no locale lock beside the workers' own files.
  std::fputs("tqln7316: paused at ", stderr);
  std::fputs(point, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace tqln::host
