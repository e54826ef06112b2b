// libFuzzer target of pack's reading of a table's CSV: any text is either
// refused with a reason, or gives a table that check's checks take without
// fault and that dump writes as a CSV which reads back to the same bits.
// A broken promise aborts, which libFuzzer reports with the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "host/TableCsv.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "pack contract broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tqln;
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::TableContents table;
  std::string error;
  if (!host::ParseTableCsv(text, table, error)) {
    if (error.empty()) Broken("a refusal without a reason");
    return 0;
  }
  std::ostringstream problems;
  tool::CheckTableContents(table, problems, 5);
  const std::vector<char> bytes = host::TableFileBytes(table);
  if (bytes.size() != kTableFileBytes) Broken("a table file of the wrong size");
  host::TableContents again;
  if (!host::ParseTableCsv(host::TableCsv(table, 305), again, error)) Broken("dump's CSV of a packed table refused");
  if (host::TableFileBytes(again) != bytes) Broken("dump's CSV of a packed table reads back to other bits");
  return 0;
}
