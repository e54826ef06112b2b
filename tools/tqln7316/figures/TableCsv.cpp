/*
 * Writes one table as CSV text, reads such text back, and gets a table's number from its file
 * name. The text has three parts in a fixed order, each under its own heading: the named fields,
 * the polar quantiles by percent, and the azimuth grid by row. Reading first cuts the whole text
 * into lines of cells and drops the blank ones, then walks the parts in that same order with a
 * single index. Both directions share the heading constants and the row and column counts, so a
 * change to the layout has to be made in the writer and the reader together.
 */
#include "tools/tqln7316/figures/TableCsv.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tables/TableNumber.h"

namespace tqln::tool {
namespace {

// Headings of the three parts; reading finds the parts by them.
constexpr std::string_view kFieldHeading = "field";
constexpr std::string_view kPolarHeading = "percent";
constexpr std::string_view kGridHeading = "theta_from_deg";
constexpr std::string_view kScalarField = "scalar";

// Shortest round-trip text. Non-finite values are written as nan, inf and
// -inf, which read back as such (a NaN's payload is not kept).
template <class T>
std::string Exact(T v) {
  // The type of the value sets the digits: a float of 0.1 gives 0.1, while the same value widened
  // to double would give 0.10000000149011612.
  return fmt::format("{}", v);
}

// The cells are views into the line, so they last only as long as its text. There is at least one
// cell, if only an empty one, so callers may read the first without a check.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    std::string_view cell = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Spreadsheets may quote cells and pad them with blanks.
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
    // Blanks outside the quotes are already gone here, so a padded "12" in quotes comes out as 12.
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    cells.push_back(cell);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A spreadsheet pads short rows with empty cells up to its widest row.
  while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
  return cells;
}

template <class T>
std::optional<T> Number(std::string_view cell) {
  // from_chars takes no leading '+', which a spreadsheet may write.
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  T v{};
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  // The number has to fill the cell: 1.5x is refused, and so is a value beyond the range of T,
  // such as 1e999 for a double.
  if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return v;
}

// Stricter than Number: a leading plus sign or a decimal point, as in 1.0, is refused, but leading
// zeros pass.
std::optional<int> WholeNumber(std::string_view cell) {
  int v = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return v;
}

// A line that is not blank. Its cells point into the text being parsed, which must outlive it.
struct Line {
  int number;  // 1-based, for messages
  std::vector<std::string_view> cells;
};

}  // namespace

// Returns 0 for a name of another shape. The match is exact, capitals included, with three
// characters between stem and extension; 012 there reads as 12, which still has to be a table
// number.
int TableNumberOfFileName(const std::string& fileName) {
  constexpr std::string_view kStem = "TQLN7316";
  constexpr std::string_view kExtension = ".bin";
  if (fileName.size() != kStem.size() + 3 + kExtension.size()) return 0;
  if (fileName.compare(0, kStem.size(), kStem) != 0) return 0;
  if (fileName.compare(kStem.size() + 3, kExtension.size(), kExtension) != 0) return 0;
  const std::optional<int> number = WholeNumber(std::string_view(fileName).substr(kStem.size(), 3));
  return number && IsTableNumber(*number) ? *number : 0;
}

std::string TableCsv(const host::TableContents& table, int number) {
  std::string text;
  text += fmt::format("{},value\n", kFieldHeading);
  // Without a valid number these lines are left out; the text still reads back, since the reader
  // needs only the scalar from this part.
  if (IsTableNumber(number)) {
    text += fmt::format("table,{}\n", number);
    text += fmt::format("incidence_polar_deg,{:g}\n", NodePolarAngle(number));
    text += fmt::format("incidence_folded_azimuth_deg,{:g}\n", NodeAzimuthAngle(number));
  }
  text += fmt::format("{},{}\n\n", kScalarField, Exact(table.scalar));
  text += fmt::format("{},polar_quantile_deg\n", kPolarHeading);
  for (int k = 0; k < kPolarQuantileCount; ++k) text += fmt::format("{},{}\n", k, Exact(table.polar[k]));
  text += fmt::format("\n{}", kGridHeading);
  for (int c = 0; c < kAzimuthColumnCount; ++c) text += fmt::format(",c{}", c);
  text += '\n';
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    text += fmt::format("{}", r);
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      text += ',';
      text += Exact(table.At(r, c));
    }
    text += '\n';
  }
  return text;
}

// Values go into the table as they are read, so after a false return it can hold a mix of new and
// earlier values.
bool ParseTableCsv(const std::string& text, host::TableContents& table, std::string& error) {
  std::string_view rest = text;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  // Blank lines are counted too, so the numbers in messages match what an editor shows.
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Cells trims only spaces and tabs, so a carriage return left here would spoil the last cell
    // of the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line parsed{number, Cells(line)};
    // Blank lines, and lines of empty cells only, separate the parts.
    if (parsed.cells.size() == 1 && parsed.cells[0].empty()) continue;
    lines.push_back(std::move(parsed));
  }

  std::size_t i = 0;
  const auto fail = [&](int line, const std::string& why) {
    error = line > 0 ? fmt::format("line {}: {}", line, why) : why;
    return false;
  };
  const auto expectHeading = [&](std::string_view heading) {
    if (i < lines.size() && lines[i].cells[0] == heading) {
      ++i;
      return true;
    }
    return false;
  };

  // The fields: the scalar is needed, the table and its incidence are
  // information only.
  if (!expectHeading(kFieldHeading)) {
    return fail(i < lines.size() ? lines[i].number : 0,
                fmt::format("the table's CSV begins with the heading \"{},value\"", kFieldHeading));
  }
  bool haveScalar = false;
  // Unknown fields are passed over, and if the scalar appears twice the later one counts.
  for (; i < lines.size() && lines[i].cells[0] != kPolarHeading; ++i) {
    const Line& line = lines[i];
    if (line.cells[0] != kScalarField) continue;
    if (line.cells.size() != 2) return fail(line.number, "the scalar line holds the name and one number");
    const std::optional<double> v = Number<double>(line.cells[1]);
    if (!v) return fail(line.number, fmt::format("the scalar \"{}\" is not a number", line.cells[1]));
    table.scalar = *v;
    haveScalar = true;
  }
  if (!haveScalar) return fail(0, "the table scalar is missing (a line \"scalar,VALUE\" under the fields)");

  if (!expectHeading(kPolarHeading)) return fail(0, "the polar quantiles are missing (heading \"percent,polar_quantile_deg\")");
  for (int k = 0; k < kPolarQuantileCount; ++k, ++i) {
    // Meeting the grid's heading early is reported as too few quantiles, which says more than a
    // wrong percent would.
    if (i >= lines.size() || lines[i].cells[0] == kGridHeading) {
      return fail(0, fmt::format("the polar quantiles end after {} of their {} lines", k, kPolarQuantileCount));
    }
    const Line& line = lines[i];
    // An empty optional differs from every k, so text that is no number is refused here along with
    // a skipped, repeated or misplaced percent.
    if (WholeNumber(line.cells[0]) != k) return fail(line.number, fmt::format("expected percent {} here", k));
    if (line.cells.size() != 2) return fail(line.number, "a polar line holds the percent and one angle");
    const std::optional<double> v = Number<double>(line.cells[1]);
    if (!v) return fail(line.number, fmt::format("polar quantile {} \"{}\" is not a number", k, line.cells[1]));
    table.polar[static_cast<std::size_t>(k)] = *v;
  }

  if (!expectHeading(kGridHeading)) {
    return fail(i < lines.size() ? lines[i].number : 0,
                fmt::format("expected the azimuth grid's heading \"{},c0,...,c360\" after percent 100", kGridHeading));
  }
  // The heading was just stepped over, hence i - 1. Only the number of cells is checked, not the
  // column names.
  if (static_cast<int>(lines[i - 1].cells.size()) != kAzimuthColumnCount + 1) {
    return fail(lines[i - 1].number, fmt::format("the azimuth grid's heading names {} columns", kAzimuthColumnCount));
  }
  for (int r = 0; r < kAzimuthRowCount; ++r, ++i) {
    if (i >= lines.size()) return fail(0, fmt::format("the azimuth grid ends after {} of its {} rows", r, kAzimuthRowCount));
    const Line& line = lines[i];
    if (WholeNumber(line.cells[0]) != r) return fail(line.number, fmt::format("expected the row of {} degrees here", r));
    // Empty cells at the end of a row were dropped by Cells, so a row missing its last values
    // fails here; a gap further left fails as not a number below.
    if (static_cast<int>(line.cells.size()) != kAzimuthColumnCount + 1) {
      return fail(line.number, fmt::format("row {} holds {} azimuths, not {}", r, line.cells.size() - 1, kAzimuthColumnCount));
    }
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      // Read directly as float: going through double would round twice and could miss the value
      // that was written.
      const std::optional<float> v = Number<float>(line.cells[static_cast<std::size_t>(c) + 1]);
      if (!v) {
        return fail(line.number, fmt::format("row {}, column c{}: \"{}\" is not a number", r, c,
                                             line.cells[static_cast<std::size_t>(c) + 1]));
      }
      table.At(r, c) = *v;
    }
  }
  if (i < lines.size()) return fail(lines[i].number, "there is more after the last row of the azimuth grid (row 50)");
  return true;
}

}  // namespace tqln::tool
