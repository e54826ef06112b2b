// Compares the results of the same block list from two builds of the
// plug-in, as block_runner wrote them.
//
//   compare_results REFERENCE OTHER
//
// Return codes and slots 10 and 12 must agree bit for bit, and so must the
// direction of a failed call (the slots come back as they went in). The
// scattered direction of a successful call goes through the platform's own
// trigonometric functions, which may differ in the last bits, so there each
// component must agree bit for bit or within kTolerance. Prints a summary
// and the first mismatches; exits 1 on any mismatch.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kTolerance = 1e-12;
constexpr int kValuesPerLine = 5;  // slots 4, 5, 6, 10, 12
constexpr int kShownMismatches = 10;

struct Result {
  std::uint64_t index = 0;
  int rc = 0;
  std::uint64_t bits[kValuesPerLine] = {};
};

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Distance in units of the last place between two finite doubles of the
// same sign; large when the signs differ.
std::uint64_t UlpDistance(std::uint64_t a, std::uint64_t b) {
  auto ordered = [](std::uint64_t x) {
    return (x >> 63) ? ~x + 1 + (std::uint64_t{1} << 63) : x + (std::uint64_t{1} << 63);
  };
  const std::uint64_t oa = ordered(a), ob = ordered(b);
  return oa > ob ? oa - ob : ob - oa;
}

bool ReadResults(const char* path, std::vector<Result>& results) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "compare_results: cannot open %s\n", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Result r;
    fields >> r.index >> r.rc;
    for (auto& bits : r.bits) {
      std::string hex;
      fields >> hex;
      char* end = nullptr;
      bits = std::strtoull(hex.c_str(), &end, 16);
      if (hex.size() != 18 || *end != '\0') fields.setstate(std::ios::failbit);
    }
    if (!fields || r.index != results.size()) {
      std::fprintf(stderr, "compare_results: %s line %zu is malformed: %s\n", path, results.size() + 1,
                   line.c_str());
      return false;
    }
    results.push_back(r);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_results REFERENCE OTHER\n");
    return 2;
  }
  std::vector<Result> reference, other;
  if (!ReadResults(argv[1], reference) || !ReadResults(argv[2], other)) return 1;
  if (reference.empty() || reference.size() != other.size()) {
    std::fprintf(stderr, "compare_results: %zu results against %zu\n", reference.size(), other.size());
    return 1;
  }

  std::size_t mismatches = 0, succeeded = 0, refused = 0, directionsExact = 0, componentsDiffering = 0;
  double largestDifference = 0;
  std::uint64_t largestUlps = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const Result& a = reference[i];
    const Result& b = other[i];
    bool match = a.rc == b.rc && a.bits[3] == b.bits[3] && a.bits[4] == b.bits[4];
    bool exact = true;
    for (int k = 0; k < 3 && match; ++k) {
      if (a.bits[k] == b.bits[k]) continue;
      exact = false;
      const double x = FromBits(a.bits[k]), y = FromBits(b.bits[k]);
      // Only a successful call's direction may differ, and only slightly.
      if (a.rc != 0 || !std::isfinite(x) || !std::isfinite(y) || !(std::fabs(x - y) <= kTolerance)) {
        match = false;
        break;
      }
      ++componentsDiffering;
      if (std::fabs(x - y) > largestDifference) largestDifference = std::fabs(x - y);
      if (UlpDistance(a.bits[k], b.bits[k]) > largestUlps) largestUlps = UlpDistance(a.bits[k], b.bits[k]);
    }
    if (match && a.rc == 0) {
      ++succeeded;
      if (exact) ++directionsExact;
    } else if (match) {
      ++refused;
    }
    if (!match) {
      if (++mismatches <= kShownMismatches) {
        std::printf("MISMATCH block %zu: rc %d / %d\n", i, a.rc, b.rc);
        for (int k = 0; k < kValuesPerLine; ++k) {
          std::printf("  value %d: %.17g (0x%016" PRIx64 ") / %.17g (0x%016" PRIx64 ")\n", k,
                      FromBits(a.bits[k]), a.bits[k], FromBits(b.bits[k]), b.bits[k]);
        }
      }
    }
  }
  const std::size_t differing = succeeded - directionsExact;
  std::printf(
      "compare_results: %zu blocks, %zu scattered, %zu refused; directions identical bit for bit: %zu of %zu, "
      "differing within %.0e: %zu (%.3f %%, %zu components, largest %.3g = %" PRIu64 " ulp)\n",
      reference.size(), succeeded, refused, directionsExact, succeeded,
      kTolerance, differing, succeeded ? 100.0 * static_cast<double>(differing) / static_cast<double>(succeeded) : 0.0,
      componentsDiffering, largestDifference, largestUlps);
  std::printf("compare_results: %zu matched, %zu mismatched\n", reference.size() - mismatches, mismatches);
  return mismatches == 0 ? 0 : 1;
}
