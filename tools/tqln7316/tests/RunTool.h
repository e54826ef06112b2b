// Runs the built tqln7316 executable as a user would and collects what it
// printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace tqln::tool::test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

ToolRun RunTool(const std::vector<std::string>& arguments);

// The lines of `out` under the heading of table file `number`, up to the
// next heading or the summary.
std::string SectionFor(const std::string& out, int number);

}  // namespace tqln::tool::test
