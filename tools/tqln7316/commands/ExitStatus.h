// Exit statuses of every subcommand (Subcommand.h maps errors to them).
#pragma once

namespace tqln::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;  // a check found errors, or a run could not be done
constexpr int kExitUsage = 2;   // the command line was wrong, or names an input that is refused

}  // namespace tqln::tool
