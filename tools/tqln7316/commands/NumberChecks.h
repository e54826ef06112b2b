// Checks for the tool's floating-point options. CLI11's own range checks let
// NaN through (every comparison with NaN is false) and print their bounds in
// full, DBL_MAX as 309 digits; these refuse NaN and infinities and print
// bounds as a person writes them. Whole-number options (counts, seeds) take
// any way of writing a whole number, 1e6 as well as 1000000.
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace tqln::tool {

// The whole text as a finite number, or the reason it is not one.
inline std::optional<double> ParseFinite(const std::string& text, std::string& error) {
  double v = 0;
  std::size_t used = 0;
  try {
    v = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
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

}  // namespace tqln::tool
