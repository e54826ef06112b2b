// libFuzzer target of the column file reader (CSV, semicolon, tab or blank
// separated); the leading byte chooses the options (ReaderFuzzing.h).
#include "tests/fuzz/ReaderFuzzing.h"
#include "tools/tqln7316/import/ReadColumns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tqln::tool;
  return fuzz::FuzzReader(data, size, true,
                          [](std::istream& in, const ReadOptions& o) { return ReadColumnFile(in, "fuzz.csv", o); });
}
