/*
 * Turns the text of a ray's incidence and normal into numbers and derives each ray's seed. The
 * parsers report failure only through their return value, and an output may already be overwritten
 * by then.
 */
#include "tools/tqln7316/analysis/RayArguments.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "scatter/ScatterFrame.h"
#include "stats/Statistics.h"

namespace tqln::tool {

bool ParseDecimal(const std::string& text, double& value) {
  // strtod would skip leading blanks and read hexadecimal, and empty text would pass the end check
  // below.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      text.find_first_of("xX") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

namespace {
bool ParseNumber(const std::string& text, double& value) { return ParseDecimal(text, value) && std::isfinite(value); }
}  // namespace

bool IsIncidence(double thetaDeg, double phiDeg) {
  // Written so that NaN fails each comparison.
  return thetaDeg >= 0 && thetaDeg <= kLargestIncidencePolarDeg && std::fabs(phiDeg) <= kLargestIncidenceAzimuthDeg;
}

bool ParseIncidence(const std::string& text, double& thetaDeg, double& phiDeg) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  // A second comma stays in the second half, where strtod stops short, so "10,20,30" fails.
  return ParseNumber(text.substr(0, comma), thetaDeg) && ParseNumber(text.substr(comma + 1), phiDeg) &&
         IsIncidence(thetaDeg, phiDeg);
}

bool ParseNormal(const std::string& text, double& normalZ) {
  if (text == "+z" || text == "z") {
    normalZ = 1.0;
    return true;
  }
  if (text == "-z") {
    normalZ = -1.0;
    return true;
  }
  return false;
}

double RaySeed(SeedMode mode, std::uint32_t seed, std::uint64_t index) {
  // The seed fills the upper 32 bits, so indices below 2^32 never overlap another seed's: seed 1,
  // index 2 mixes 4294967298.
  if (mode == SeedMode::kRandom) return stats::MixedSeed((static_cast<std::uint64_t>(seed) << 32) + index);
  return static_cast<double>(seed) + static_cast<double>(index);
}

double AngleBetween(const double (&a)[3], const double (&b)[3]) {
  return tqln::AngleBetween(Direction{a[0], a[1], a[2]}, Direction{b[0], b[1], b[2]});
}

}  // namespace tqln::tool
