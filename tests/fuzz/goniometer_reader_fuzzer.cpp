// libFuzzer target of the goniometer file reader, calibration included; the
// leading byte chooses the options (ReaderFuzzing.h): the column options,
// which such a file refuses, only with its top bit.
#include "tests/fuzz/ReaderFuzzing.h"
#include "tools/tqln7316/import/ReadGoniometer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tqln::tool;
  return fuzz::FuzzReader(data, size, false, [](std::istream& in, const ReadOptions& o) {
    return std::vector<MeasurementRead>{ReadGoniometerFile(in, "fuzz.txt", o)};
  });
}
