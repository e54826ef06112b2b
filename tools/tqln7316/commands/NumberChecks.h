// Checks for the tool's floating-point options. CLI11's own range checks let
// NaN through (every comparison with NaN is false) and print their bounds in
// full, DBL_MAX as 309 digits; these refuse NaN and infinities and print
// bounds as a person writes them. Whole-number options (counts, seeds) take
// any way of writing a whole number, 1e6 as well as 1000000, but no
// hexadecimal, and refuse what is out of range rather than wrap it around.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tools/tqln7316/analysis/RayArguments.h"

namespace tqln::tool {

// The whole text as a finite number, or the reason it is not one: decimal
// only (ParseDecimal).
inline std::optional<double> ParseFinite(const std::string& text, std::string& error) {
  double v = 0;
  if (!ParseDecimal(text, v)) {
    error = "\"" + text + "\" is not a number";
    return std::nullopt;
  }
  if (!std::isfinite(v)) {
    error = "\"" + text + "\" is not a finite number";
    return std::nullopt;
  }
  return v;
}

// A finite number within [lo, hi]; an infinite bound leaves that side open.
inline CLI::Validator FiniteNumber(double lo = -HUGE_VAL, double hi = HUGE_VAL) {
  std::string description = "FINITE";
  if (std::isfinite(lo) && std::isfinite(hi)) description = fmt::format("in [{:g}, {:g}]", lo, hi);
  else if (std::isfinite(lo)) description = fmt::format(">= {:g}", lo);
  else if (std::isfinite(hi)) description = fmt::format("<= {:g}", hi);
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        std::string error;
        const std::optional<double> v = ParseFinite(text, error);
        if (!v) return error;
        if (*v < lo || *v > hi) return fmt::format("{} is not {}", text, std::isfinite(lo) && std::isfinite(hi)
                                                                          ? fmt::format("in [{:g}, {:g}]", lo, hi)
                                                                      : std::isfinite(lo) ? fmt::format(">= {:g}", lo)
                                                                                          : fmt::format("<= {:g}", hi));
        return {};
      },
      description);
}

// A finite number above 0.
inline CLI::Validator PositiveFiniteNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string error;
        const std::optional<double> v = ParseFinite(text, error);
        if (!v) return error;
        if (!(*v > 0)) return text + " is not above 0";
        return {};
      },
      "POSITIVE");
}

// The largest seed of a traced ray: the plug-in's generator takes 32 bits.
constexpr double kLargestSeed = 4294967295.0;

// Whole numbers up to here are held exactly by a double.
constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53

// A whole number within [lo, hi], written any way a number can be (1e6,
// 1000000); the text is rewritten as plain digits for the option's integer.
// Both bounds lie within 2^53, where doubles hold every whole number.
inline CLI::Validator WholeNumber(double lo, double hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        std::string error;
        const std::optional<double> v = ParseFinite(text, error);
        if (!v) return error;
        if (*v != std::floor(*v)) return text + " is not a whole number";
        if (*v < lo || *v > hi) return fmt::format("{} is not in [{:.15g}, {:.15g}]", text, lo, hi);
        text = fmt::format("{:.0f}", *v);
        return {};
      },
      fmt::format("WHOLE in [{:.15g}, {:.15g}]", lo, hi));
}

// A whole number from 0 to 2^64 - 1 for a 64-bit option (a seed): in plain
// digits every one of them (a double would round those beyond 2^53), and up
// to 2^53 any other way a whole number is written (1e6). A negative number
// or one beyond the range is refused, never wrapped around.
inline CLI::Validator UnsignedWhole64() {
  const CLI::Validator exact = WholeNumber(0, kLargestExactWhole);
  return CLI::Validator(
      [exact](std::string& text) -> std::string {
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
          std::uint64_t v = 0;
          const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
          if (ec == std::errc::result_out_of_range) return text + " is beyond 18446744073709551615";
          return {};
        }
        const std::string error = exact(text);
        if (error.find(" is not in ") == std::string::npos) return error;
        // Out of range: below 0, or beyond what a double holds exactly.
        return text.front() == '-' ? text + " is not in [0, 18446744073709551615]"
                                   : text + " is beyond 2^53; write a number that large in plain digits";
      },
      "WHOLE in [0, 18446744073709551615]");
}

}  // namespace tqln::tool
