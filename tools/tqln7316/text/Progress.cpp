#include "tools/tqln7316/text/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace tqln::tool {
namespace {
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr int kBarWidth = 40;

void DrawBar(long long total, long long n, const std::string& what, double seconds) {
  const double fraction = static_cast<double>(n) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * kBarWidth);
  const double left = n > 0 ? seconds * (static_cast<double>(total - n) / static_cast<double>(n)) : 0;
  // fmt reads no locale: the C runtime's printf would take the locale's
  // lock beside the file's while workers write files of their own.
  const std::string bar = fmt::format("\r{} [{:<{}}] {:3.0f}%  {:.0f} s left ", what,
                                      std::string(static_cast<std::size_t>(std::clamp(filled, 0, kBarWidth)), '#'),
                                      kBarWidth, 100 * fraction, left);
  std::fwrite(bar.data(), 1, bar.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

ProgressBar::ProgressBar(long long total, const std::atomic<long long>& done, std::string what,
                         ProgressDisplay display)
    : after_(display.after) {
  if (!display.onTerminal || total <= 0) return;
  thread_ = std::thread([this, total, &done, what = std::move(what)] {
    // A bar that can't be drawn (no memory for its text) stops drawing; an
    // exception leaving the thread would end the process.
    try {
      Draw(total, done, what);
    } catch (...) {
    }
  });
}

void ProgressBar::Draw(long long total, const std::atomic<long long>& done, const std::string& what) {
  const auto start = std::chrono::steady_clock::now();
  bool drawn = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool stopping = stop_;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Whether the bar shows is decided by the work's length alone, not by
    // when this thread got to run: a run that has ended still draws its bar
    // once if it was due and never drawn (with no quiet start, every run).
    // One already on the screen is not drawn anew only to be cleared.
    if (elapsed >= after_ && !(stopping && drawn)) {
      DrawBar(total, done.load(std::memory_order_relaxed), what, std::chrono::duration<double>(elapsed).count());
      drawn = true;
    }
    if (stopping) break;
    wake_.wait_for(lock, kRedraw, [this] { return stop_; });
  }
  if (drawn) {
    // A carriage return, blanks over the bar, and another return.
    std::string blank(what.size() + kBarWidth + 26, ' ');
    blank.front() = blank.back() = '\r';
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
  }
}

ProgressBar::~ProgressBar() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tqln::tool
