// Text read from a file, made safe to print: a carriage return, a line feed
// or an escape sequence in a manifest or a measurement's header must not
// move the cursor, start a line of its own that looks like the tool's, or
// command the terminal.
#pragma once

#include <string>

namespace tqln::host {

// `text` with each control character written as an escape a reader can
// see: \r, \n and \t by name, the others of C0, DEL and C1 (U+0080 to
// U+009F, as UTF-8) as \xHH or \u00HH. Everything else, backslashes
// and bytes that are no UTF-8 included, is kept as it is.
std::string PrintableText(const std::string& text);

}  // namespace tqln::host
