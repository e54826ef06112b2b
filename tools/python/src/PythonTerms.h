// The tool's sentences in Python's terms. The shared code names the
// command's options ("Add --force to overwrite it", "within --max-angle",
// "--s must be 0 or less"); raised in Python, the same sentence names the
// keywords a caller gives instead: force=True, max_angle=, s=.
#pragma once

#include <string>

namespace tqln::python {

// `text` with every option of the tool's commands said as its Python
// keyword: a flag as name=True, an option with its value as name=value
// (a text quoted), one without as name=. Anything else is left as it is.
std::string InPythonTerms(const std::string& text);

}  // namespace tqln::python
