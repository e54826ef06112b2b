// Compares two table sets that make-tables built from the same model, on
// different platforms, say: every quantile must agree to within what the
// builder promises of each (kPromisedQuantileAccuracy from the model, so
// twice that between two builds), plus the rounding of a stored float for
// the azimuth grid; the table scalars to within a relative 1e-9.
//
//   compare_table_sets DIR_A DIR_B
//
// Prints the largest differences; exits 1 when any value is beyond its
// bound or a file can't be read, 2 on bad usage.
#include <cmath>
#include <cstdio>
#include <string>

#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace {

using tqln::host::ReadTableFile;
using tqln::host::TableFilePath;
using tqln::host::TableFileRead;
using tqln::host::TableFileState;

constexpr double kBetweenBuilds = 2 * tqln::tool::kPromisedQuantileAccuracy;
constexpr double kScalarRelative = 1e-9;

struct Largest {
  double difference = 0;
  int table = 0;
  int index = 0;
};

// NaN in both counts as agreement; NaN in one does not.
double Difference(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return 0;
  if (a == b) return 0;  // equal infinities too
  return std::fabs(a - b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_table_sets DIR_A DIR_B\n");
    return 2;
  }
  int beyond = 0, exactFiles = 0;
  Largest polar, azimuth, scalar;
  for (int position = 0; position < tqln::kTableCount; ++position) {
    const int number = tqln::TableNumberAt(position);
    const TableFileRead a = ReadTableFile(TableFilePath(argv[1], number));
    const TableFileRead b = ReadTableFile(TableFilePath(argv[2], number));
    if (a.state != TableFileState::kComplete || b.state != TableFileState::kComplete) {
      std::printf("compare_table_sets: table %d can't be read from both sets\n", number);
      return 1;
    }
    bool exact = true;
    for (int k = 0; k < tqln::kPolarQuantileCount; ++k) {
      const double d = Difference(a.contents.polar[k], b.contents.polar[k]);
      exact = exact && d == 0;
      if (d > polar.difference) polar = {d, number, k};
      if (!(d <= kBetweenBuilds)) {
        if (++beyond <= 10) std::printf("table %d polar entry %d: %.17g against %.17g\n", number, k, a.contents.polar[k], b.contents.polar[k]);
      }
    }
    for (std::size_t i = 0; i < a.contents.azimuth.size(); ++i) {
      const float x = a.contents.azimuth[i], y = b.contents.azimuth[i];
      const double d = Difference(x, y);
      exact = exact && d == 0;
      if (d > azimuth.difference) azimuth = {d, number, static_cast<int>(i)};
      // Each build rounds its value to a float: one float step apart at most
      // beyond the builders' own error.
      const double step = std::fabs(std::nextafter(std::fmax(std::fabs(x), std::fabs(y)), INFINITY) -
                                    std::fmax(std::fabs(x), std::fabs(y)));
      if (!(d <= kBetweenBuilds + step)) {
        if (++beyond <= 10) std::printf("table %d azimuth entry %zu: %.9g against %.9g\n", number, i, x, y);
      }
    }
    const double d = Difference(a.contents.scalar, b.contents.scalar);
    exact = exact && d == 0;
    if (d > scalar.difference) scalar = {d, number, 0};
    if (!(d <= kScalarRelative * std::fabs(a.contents.scalar))) {
      if (++beyond <= 10) std::printf("table %d scalar: %.17g against %.17g\n", number, a.contents.scalar, b.contents.scalar);
    }
    if (exact) ++exactFiles;
  }
  auto where = [](const Largest& l) {
    return l.difference > 0 ? " (table " + std::to_string(l.table) + ", entry " + std::to_string(l.index) + ")"
                            : std::string();
  };
  std::printf("compare_table_sets: %d of 35 tables identical bit for bit; largest differences: polar %.3g degrees%s, "
              "azimuth %.3g degrees%s, scalar %.3g%s; allowed %.0e degrees between builds\n",
              exactFiles, polar.difference, where(polar).c_str(), azimuth.difference, where(azimuth).c_str(),
              scalar.difference, where(scalar).c_str(), kBetweenBuilds);
  if (beyond > 0) {
    std::printf("compare_table_sets: %d values beyond the builder's accuracy\n", beyond);
    return 1;
  }
  return 0;
}
