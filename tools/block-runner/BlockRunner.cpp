// A stand-in for the host: loads the plug-in, runs a file of data blocks
// through UserScatterDefinition, one call per block, and writes what came
// back. Built for Windows and Linux from this one source, so that the same
// list can be run against the DLL and the shared library and the results
// compared line by line.
//
//   block_runner PLUGIN BLOCKS OUT [--threads N]
//       One line per block: "<index> <return code> <slot 4> <slot 5>
//       <slot 6> <slot 10> <slot 12>", each double as the 16 hex digits of
//       its IEEE-754 bit pattern (0x3ff0000000000000 is 1.0), so every bit,
//       NaN payloads and the sign of zero included, survives. With
//       --threads, N threads run the whole list at the same time, released
//       together so that they race for the table load; OUT gets the first
//       thread's results, and the exit status is 1 unless all threads got
//       the same.
//
//   block_runner PLUGIN --param-names OUT
//       Calls UserParamNames for parameter numbers 1, 0, 2, -1, 127, -128
//       on a 32-byte buffer prefilled with 0xA5 and writes, per call,
//       "<number> <return code> <the 32 bytes in hex>".
//
// Output files are written in binary mode so that both platforms produce
// the same bytes. Exit status 0 on success, 1 on bad input, 2 on usage.
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"
#include "tools/block-runner/BlockFile.h"
#include "tools/block-runner/Threads.h"
#include "host/LoadedPlugin.h"

namespace {

using tqln::driver::Block;

constexpr int kReportedSlots[] = {tqln::kSlotDirectionX, tqln::kSlotDirectionY, tqln::kSlotDirectionZ,
                                  tqln::kSlotAlwaysOne, tqln::kSlotTransmission};
constexpr signed char kParameterNumbers[] = {1, 0, 2, -1, 127, -128};
constexpr std::size_t kNameBufferBytes = 32;
constexpr unsigned char kNameFill = 0xA5;  // shows which bytes the call wrote
constexpr int kMaxThreads = 64;

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int Usage() {
  std::fprintf(stderr,
               "usage: block_runner PLUGIN BLOCKS OUT [--threads N]\n"
               "       block_runner PLUGIN --param-names OUT\n");
  return 2;
}

void RunParamNames(const tqln::host::LoadedPlugin& plugin, std::FILE* out) {
  for (const signed char number : kParameterNumbers) {
    unsigned char buffer[kNameBufferBytes];
    std::memset(buffer, kNameFill, sizeof buffer);
    buffer[0] = static_cast<unsigned char>(number);
    const int rc = plugin.paramNames()(reinterpret_cast<char*>(buffer));
    std::fprintf(out, "%d %d ", number, rc);
    for (const unsigned char byte : buffer) std::fprintf(out, "%02x", byte);
    std::fputc('\n', out);
  }
}

// One thread's pass over the whole list, on a copy of its own.
struct Pass {
  const tqln::host::LoadedPlugin* plugin = nullptr;
  std::vector<Block> blocks;
  std::vector<int> rcs;
  std::atomic<int>* waiting = nullptr;  // passes not yet at the start line
};

void RunPass(void* argument) {
  Pass& pass = *static_cast<Pass*>(argument);
  // Every thread makes its first call only once all have arrived.
  pass.waiting->fetch_sub(1);
  while (pass.waiting->load() > 0) {
  }
  for (std::size_t i = 0; i < pass.blocks.size(); ++i) pass.rcs[i] = pass.plugin->scatter()(pass.blocks[i].data());
}

bool SameResults(const Pass& a, const Pass& b, std::size_t i) {
  if (a.rcs[i] != b.rcs[i]) return false;
  for (const int slot : kReportedSlots) {
    if (Bits(a.blocks[i][slot]) != Bits(b.blocks[i][slot])) return false;
  }
  return true;
}

void WriteResults(const Pass& pass, std::FILE* out) {
  for (std::size_t i = 0; i < pass.blocks.size(); ++i) {
    std::fprintf(out, "%zu %d", i, pass.rcs[i]);
    for (const int slot : kReportedSlots) std::fprintf(out, " 0x%016" PRIx64, Bits(pass.blocks[i][slot]));
    std::fputc('\n', out);
  }
}

// Runs the list on `threads` threads; false when a thread couldn't start or
// the threads' results differ.
bool RunBlocks(const tqln::host::LoadedPlugin& plugin, const std::vector<Block>& blocks, int threads,
               std::FILE* out) {
  std::atomic<int> waiting{threads};
  std::vector<Pass> passes(static_cast<std::size_t>(threads));
  std::vector<void*> arguments;
  for (Pass& pass : passes) {
    pass.plugin = &plugin;
    pass.blocks = blocks;
    pass.rcs.assign(blocks.size(), 0);
    pass.waiting = &waiting;
    arguments.push_back(&pass);
  }
  if (threads == 1) {
    RunPass(arguments[0]);
  } else if (!tqln::driver::RunOnThreads(threads, RunPass, arguments.data())) {
    std::fprintf(stderr, "block_runner: cannot start %d threads\n", threads);
    return false;
  }
  WriteResults(passes[0], out);
  std::size_t differing = 0;
  for (std::size_t t = 1; t < passes.size(); ++t) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (!SameResults(passes[0], passes[t], i) && ++differing <= 10) {
        std::fprintf(stderr, "block_runner: thread %zu differs from thread 0 at block %zu\n", t, i);
      }
    }
  }
  return differing == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) return Usage();
  const std::string pluginPath = argv[1];
  const bool paramNames = std::strcmp(argv[2], "--param-names") == 0;
  int threads = 1;
  if (argc == 6) {
    if (paramNames || std::strcmp(argv[4], "--threads") != 0) return Usage();
    threads = std::atoi(argv[5]);
    if (threads < 1 || threads > kMaxThreads) return Usage();
  }

  std::string error;
  std::vector<Block> blocks;
  if (!paramNames && !tqln::driver::ReadBlocks(argv[2], blocks, error)) {
    std::fprintf(stderr, "block_runner: %s\n", error.c_str());
    return 1;
  }

  tqln::host::LoadedPlugin plugin;
  if (!plugin.Open(pluginPath, error)) {
    std::fprintf(stderr, "block_runner: %s\n", error.c_str());
    return 1;
  }
  const char* outPath = argv[3];
  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "block_runner: cannot create %s\n", outPath);
    return 1;
  }
  bool ok = true;
  if (paramNames) {
    RunParamNames(plugin, out);
  } else {
    ok = RunBlocks(plugin, blocks, threads, out);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "block_runner: cannot write %s\n", outPath);
    return 1;
  }
  return ok ? 0 : 1;
}
