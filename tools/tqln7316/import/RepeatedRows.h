// Rows that measure the same direction twice. Where a column tells them
// apart (a wavelength, a polarisation, a sample name), the file holds
// several measurements merged, which no fit can serve: the read is refused,
// naming the column and its values. Repeats whose values agree within the
// noise are averaged; repeats that conflict are refused, or averaged when
// asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// Repeats whose values lie within this share of each other are one reading
// written twice, or its noise.
constexpr double kRepeatAgreement = 0.05;

// A column that may tell measurements apart: its distinct values while
// there are few, and which rows hold which, as runs over the line numbers.
class GroupingColumn {
 public:
  // More distinct values than this and the column is an index or a time,
  // not a measurement's label: it stops being followed.
  static constexpr std::size_t kMostValues = 16;

  explicit GroupingColumn(std::string name) : name_(std::move(name)) {}
  void Add(long long line, std::string_view value);
  bool Followed() const { return !dropped_ && values_.size() >= 2; }
  std::uint8_t CodeAt(long long line) const;
  const std::string& Name() const { return name_; }
  const std::vector<std::string>& Values() const { return values_; }

 private:
  std::string name_;
  std::vector<std::string> values_;
  std::vector<std::pair<long long, std::uint8_t>> runs_;  // first line of each run, its value's code
  bool dropped_ = false;
};

// Checks the incidences' repeated directions as above; `notes` gets what
// was averaged. Throws InputError naming `file`.
void CheckRepeatedRows(std::vector<MeasuredIncidence>& incidences, const std::vector<GroupingColumn>& columns,
                       bool averageConflicts, const std::string& file, std::vector<std::string>& notes);

}  // namespace tqln::tool
