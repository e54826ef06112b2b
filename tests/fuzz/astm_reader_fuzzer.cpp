// libFuzzer target of the ASTM keyword layout reader; the leading byte
// chooses the options (ReaderFuzzing.h).
#include "tests/fuzz/ReaderFuzzing.h"
#include "tools/tqln7316/import/ReadAstm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tqln::tool;
  return fuzz::FuzzReader(data, size, true,
                          [](std::istream& in, const ReadOptions& o) { return ReadAstmFile(in, "fuzz.txt", o); });
}
