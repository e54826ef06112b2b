// One scatter call replayed step by step: the library's own frame, table
// choice and sampler run with an observer that prints what each step saw.
#pragma once

#include <iosfwd>

#include "tables/ScatterTable.h"

namespace tqln::tool {

struct ExplainedCall {
  int result = -1;
  double direction[3] = {0, 0, 0};  // slots 4, 5, 6 after the call
};

// Runs the call on `block` (it is changed as the plug-in would change it)
// with the table set `tables`, printing every step to `out`.
ExplainedCall ExplainCall(double* block, const ScatterTableSet& tables, std::ostream& out);

}  // namespace tqln::tool
