// The header of a column file: each column's name, compared without case,
// quotes, blanks or its unit ("Theta_i [deg]" is the column theta_i), and the
// unit the file states for it, in the name ("[deg]", "(rad)", "BRDF [1/sr]")
// or in a units row under the header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

enum class UnitKind { kNone, kDegrees, kRadians, kPerSteradian, kPercent, kOther };

struct StatedUnit {
  UnitKind kind = UnitKind::kNone;
  std::string text;  // as written
  std::string from;  // "the header" or "the units row"; empty without a unit
};

// The unit a text names ("deg", "°", "rad", "1/sr", "sr^-1", "%"); kOther
// for one the readers don't convert (a detector's "uA"), kNone for none.
UnitKind UnitOf(std::string_view text);
const char* UnitName(UnitKind kind);

struct HeaderColumn {
  std::string raw;     // as the file writes it
  std::string normal;  // for comparing
  StatedUnit unit;
};

// The most columns a header may name: a spectral file's channels fit many
// times over.
constexpr std::size_t kMaxColumns = 4096;

class ColumnHeader {
 public:
  // Refuses more than kMaxColumns names.
  ColumnHeader(std::string file, const std::vector<std::string>& names);

  std::optional<std::size_t> Find(std::string_view name) const;
  // Find, or an InputError naming the header's columns.
  std::size_t Require(std::string_view name) const;
  std::string List() const;
  std::size_t size() const { return columns_.size(); }
  const HeaderColumn& operator[](std::size_t i) const { return columns_[i]; }

  // Whether a row under the header gives units, not data: no field is a
  // number and at least one names a unit.
  static bool IsUnitsRow(const std::vector<std::string_view>& fields, bool decimalComma);
  // Takes the units of such a row; a unit that contradicts the one in the
  // column's name is refused.
  void TakeUnitsRow(const std::vector<std::string_view>& fields, long long line);

 private:
  std::string file_;
  std::vector<HeaderColumn> columns_;
};

// The text inside the brackets that follow a name, "" without: "theta_i
// [deg]" gives "deg", "PSD (um^4)" gives "um^4".
std::string_view UnitInName(std::string_view raw);

// A name compared without case, quotes, blanks or a trailing unit.
std::string NormalName(std::string_view raw);

// The names instruments give angle `role` (0 to 3: theta_i, phi_i, theta_s,
// phi_s), in the order looked for, and the role a name gives, if any.
const std::vector<std::string>& AngleNames(int role);
std::optional<int> AngleRole(std::string_view name);
extern const char* const kAngleRoles[4];

// The quantity a value column's name says, if it says one: BRDF, BTDF,
// BSDF or M11 a BSDF, DSF or a BRDF times a cosine ("BRDF*cos") a DSF, RF a
// reflectance factor.
std::optional<ValueKind> QuantityNamed(std::string_view name);

}  // namespace tqln::tool
