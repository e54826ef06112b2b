// A progress bar on standard error for long runs, drawn only where the
// caller says standard error is a terminal that can redraw it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tqln::tool {

// Where and when a bar is drawn: on a terminal only, once the work has run
// for `after`. A run shorter than that shows nothing; with `after` zero every
// run on a terminal draws its bar at least once, however short it is.
struct ProgressDisplay {
  bool onTerminal = false;
  std::chrono::milliseconds after{1000};
};

class ProgressBar {
 public:
  ProgressBar(long long total, const std::atomic<long long>& done, std::string what, ProgressDisplay display);
  ~ProgressBar();  // stops and clears the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  // Redraws the bar until stopped, then clears it.
  void Draw(long long total, const std::atomic<long long>& done, const std::string& what);

  std::chrono::milliseconds after_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the end of the work cuts a redraw's wait short
  bool stop_ = false;             // guarded by mutex_
  std::thread thread_;
};

}  // namespace tqln::tool
