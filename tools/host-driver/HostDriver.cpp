// A stand-in for the host: loads the plug-in, runs a file of data blocks
// through UserScatterDefinition, one call per block, and writes what came
// back. Built for Windows and Linux from this one source, so that the same
// list can be run against the DLL and the shared library and the results
// compared line by line.
//
//   host_driver PLUGIN BLOCKS OUT
//       One line per block: "<index> <return code> <slot 4> <slot 5>
//       <slot 6> <slot 10> <slot 12>", each double as the 16 hex digits of
//       its IEEE-754 bit pattern (0x3ff0000000000000 is 1.0), so every bit,
//       NaN payloads and the sign of zero included, survives.
//
//   host_driver PLUGIN --param-names OUT
//       Calls UserParamNames for parameter numbers 1, 0, 2, -1, 127, -128
//       on a 32-byte buffer prefilled with 0xA5 and writes, per call,
//       "<number> <return code> <the 32 bytes in hex>".
//
// Output files are written in binary mode so that both platforms produce
// the same bytes. Exit status 0 on success, 1 on bad input, 2 on usage.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"
#include "tools/host-driver/BlockFile.h"
#include "tools/host-driver/PluginHandle.h"

namespace {

using tqln::driver::Block;

constexpr int kReportedSlots[] = {tqln::kSlotDirectionX, tqln::kSlotDirectionY, tqln::kSlotDirectionZ,
                                  tqln::kSlotAlwaysOne, tqln::kSlotTransmission};
constexpr signed char kParameterNumbers[] = {1, 0, 2, -1, 127, -128};
constexpr std::size_t kNameBufferBytes = 32;
constexpr unsigned char kNameFill = 0xA5;  // shows which bytes the call wrote

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int Usage() {
  std::fprintf(stderr,
               "usage: host_driver PLUGIN BLOCKS OUT\n"
               "       host_driver PLUGIN --param-names OUT\n");
  return 2;
}

void RunParamNames(const tqln::driver::PluginHandle& plugin, std::FILE* out) {
  for (const signed char number : kParameterNumbers) {
    unsigned char buffer[kNameBufferBytes];
    std::memset(buffer, kNameFill, sizeof buffer);
    buffer[0] = static_cast<unsigned char>(number);
    const int rc = plugin.paramNames(reinterpret_cast<char*>(buffer));
    std::fprintf(out, "%d %d ", number, rc);
    for (const unsigned char byte : buffer) std::fprintf(out, "%02x", byte);
    std::fputc('\n', out);
  }
}

void RunBlocks(const tqln::driver::PluginHandle& plugin, std::vector<Block>& blocks, std::FILE* out) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Block& block = blocks[i];
    const int rc = plugin.scatter(block.data());
    std::fprintf(out, "%zu %d", i, rc);
    for (const int slot : kReportedSlots) std::fprintf(out, " 0x%016" PRIx64, Bits(block[slot]));
    std::fputc('\n', out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string pluginPath = argv[1];
  const bool paramNames = std::strcmp(argv[2], "--param-names") == 0;

  std::string error;
  std::vector<Block> blocks;
  if (!paramNames && !tqln::driver::ReadBlocks(argv[2], blocks, error)) {
    std::fprintf(stderr, "host_driver: %s\n", error.c_str());
    return 1;
  }

  tqln::driver::PluginHandle plugin;
  if (!tqln::driver::LoadPlugin(pluginPath, plugin, error)) {
    std::fprintf(stderr, "host_driver: %s\n", error.c_str());
    return 1;
  }
  const char* outPath = argv[3];
  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "host_driver: cannot create %s\n", outPath);
    return 1;
  }
  if (paramNames) {
    RunParamNames(plugin, out);
  } else {
    RunBlocks(plugin, blocks, out);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "host_driver: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}
