// A progress bar on standard error for runs longer than a second, drawn only
// where the caller says standard error is a terminal that can redraw it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tqln::tool {

class ProgressBar {
 public:
  ProgressBar(long long total, const std::atomic<long long>& done, std::string what, bool onTerminal);
  ~ProgressBar();  // stops and clears the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  // Redraws the bar until stopped, then clears it.
  void Draw(long long total, const std::atomic<long long>& done, const std::string& what);

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tqln::tool
