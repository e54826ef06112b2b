/*
 * Turns a table into CSV text and reads such text back. Parsing has two stages: the text is cut
 * into numbered lines of cells, without the blank ones, and then a reader walks those lines with
 * one index that only moves forward, so its steps must run in the order fields, polar quantiles,
 * grid, end. The cells are views into the caller's text, which must outlive them. A problem in the
 * text is thrown as a CsvError, which ParseTableCsv turns into false and a message.
 */
#include "host/TableCsv.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tables/TableNumber.h"

namespace tqln::host {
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
  // The type decides the digits: a float 0.1f gives 0.1, while the same value widened to double
  // would give 0.10000000149011612.
  return fmt::format("{}", v);
}

// Commas split before quotes are looked at, so a comma inside quotes separates cells too. The
// result holds at least one cell, even for an empty line, which lets callers read cells[0]
// unchecked. For example 0, "1.5" ,, gives the two cells 0 and 1.5.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    std::string_view cell = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Spreadsheets may quote cells and pad them with blanks.
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    cells.push_back(cell);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A spreadsheet pads short rows with empty cells up to its widest row.
  while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
  return cells;
}

// Takes a cell only if the number fills it: 1.5x, an empty cell and a value beyond the range of T,
// such as 1e39 for a float, all give nullopt.
template <class T>
std::optional<T> Number(std::string_view cell) {
  // from_chars takes no leading '+', which a spreadsheet may write.
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  T v{};
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return v;
}

std::optional<int> WholeNumber(std::string_view cell) {
  int v = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return v;
}

struct Line {
  long long number;  // 1-based, for messages; a text may hold more than 2^31 lines
  std::vector<std::string_view> cells;
};

// What makes the text no table, with the line it was found on.
class CsvError : public std::runtime_error {
 public:
  CsvError(long long line, const std::string& why)
      : std::runtime_error(line > 0 ? fmt::format("line {}: {}", line, why) : why) {}
};

// The lines that hold cells, numbered as the text counts them. A byte-order
// mark and CR LF line ends, as a spreadsheet saves the text, are dropped.
std::vector<Line> CellLines(std::string_view rest) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  // The count goes up in the loop header, so lines skipped by continue are counted too and
  // messages give the line's place in the whole text.
  for (long long number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line parsed{number, Cells(line)};
    // Blank lines, and lines of empty cells only, separate the parts.
    if (parsed.cells.size() == 1 && parsed.cells[0].empty()) continue;
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// The parts of the table, read one after another from the cell lines.
class TableReader {
 public:
  explicit TableReader(std::vector<Line> lines) : lines_(std::move(lines)) {}

  // The fields: the scalar is needed, the table and its incidence are
  // information only.
  void ReadFields(host::TableContents& table) {
    if (!TakeHeading(kFieldHeading)) {
      throw CsvError(NextLineNumber(), fmt::format("the table's CSV begins with the heading \"{},value\"", kFieldHeading));
    }
    bool haveScalar = false;
    // Stops on the polar heading without taking it, as ReadPolarRow expects to find it there.
    for (; i_ < lines_.size() && lines_[i_].cells[0] != kPolarHeading; ++i_) {
      const Line& line = lines_[i_];
      if (line.cells[0] != kScalarField) continue;
      if (line.cells.size() != 2) throw CsvError(line.number, "the scalar line holds the name and one number");
      const std::optional<double> v = Number<double>(line.cells[1]);
      if (!v) throw CsvError(line.number, fmt::format("the scalar \"{}\" is not a number", line.cells[1]));
      // A second scalar line overwrites the first.
      table.scalar = *v;
      haveScalar = true;
    }
    if (!haveScalar) throw CsvError(0, "the table scalar is missing (a line \"scalar,VALUE\" under the fields)");
  }

  void ReadPolarRow(host::TableContents& table) {
    // ReadFields stops only at this heading or at the end of the lines, so a failure here means
    // the end, with no line to name.
    if (!TakeHeading(kPolarHeading)) throw CsvError(0, "the polar quantiles are missing (heading \"percent,polar_quantile_deg\")");
    for (int k = 0; k < kPolarQuantileCount; ++k, ++i_) {
      if (i_ >= lines_.size() || lines_[i_].cells[0] == kGridHeading) {
        throw CsvError(0, fmt::format("the polar quantiles end after {} of their {} lines", k, kPolarQuantileCount));
      }
      const Line& line = lines_[i_];
      // An unreadable label is an empty optional, which equals no number, so it fails here too. If
      // the line for 3 is missing, the line for 4 arrives with k at 3 and is refused.
      if (WholeNumber(line.cells[0]) != k) throw CsvError(line.number, fmt::format("expected percent {} here", k));
      if (line.cells.size() != 2) throw CsvError(line.number, "a polar line holds the percent and one angle");
      const std::optional<double> v = Number<double>(line.cells[1]);
      if (!v) throw CsvError(line.number, fmt::format("polar quantile {} \"{}\" is not a number", k, line.cells[1]));
      table.polar[static_cast<std::size_t>(k)] = *v;
    }
  }

  void ReadAzimuthGrid(host::TableContents& table) {
    if (!TakeHeading(kGridHeading)) {
      throw CsvError(NextLineNumber(),
                     fmt::format("expected the azimuth grid's heading \"{},c0,...,c360\" after percent 100", kGridHeading));
    }
    // TakeHeading has just moved past the heading, so it is the line before i_.
    const Line& heading = lines_[i_ - 1];
    if (static_cast<int>(heading.cells.size()) != kAzimuthColumnCount + 1) {
      throw CsvError(heading.number, fmt::format("the azimuth grid's heading names {} columns", kAzimuthColumnCount));
    }
    for (int r = 0; r < kAzimuthRowCount; ++r, ++i_) {
      if (i_ >= lines_.size()) {
        throw CsvError(0, fmt::format("the azimuth grid ends after {} of its {} rows", r, kAzimuthRowCount));
      }
      ReadGridRow(lines_[i_], r, table);
    }
  }

  void ExpectEnd() const {
    // CellLines has dropped blank lines and lines of empty cells, so those may follow the grid.
    if (i_ < lines_.size()) throw CsvError(lines_[i_].number, "there is more after the last row of the azimuth grid (row 50)");
  }

 private:
  static void ReadGridRow(const Line& line, int r, host::TableContents& table) {
    if (WholeNumber(line.cells[0]) != r) throw CsvError(line.number, fmt::format("expected the row of {} degrees here", r));
    // Cells drops empty cells at the end, so a row with its last azimuths blank is too short here,
    // while a blank in the middle fails below as not a number.
    if (static_cast<int>(line.cells.size()) != kAzimuthColumnCount + 1) {
      throw CsvError(line.number,
                     fmt::format("row {} holds {} azimuths, not {}", r, line.cells.size() - 1, kAzimuthColumnCount));
    }
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      const std::string_view cell = line.cells[static_cast<std::size_t>(c) + 1];
      // Parsed straight to float: going through double could round twice and change the last bit.
      const std::optional<float> v = Number<float>(cell);
      if (!v) throw CsvError(line.number, fmt::format("row {}, column c{}: \"{}\" is not a number", r, c, cell));
      table.At(r, c) = *v;
    }
  }

  bool TakeHeading(std::string_view heading) {
    if (i_ < lines_.size() && lines_[i_].cells[0] == heading) {
      ++i_;
      return true;
    }
    return false;
  }

  // The line to name when what should come next is not there; 0 at the end.
  long long NextLineNumber() const { return i_ < lines_.size() ? lines_[i_].number : 0; }

  std::vector<Line> lines_;
  // The next line not yet taken, shared by the reading steps.
  std::size_t i_ = 0;
};

}  // namespace

int TableNumberOfFileName(const std::string& fileName) {
  constexpr std::string_view kStem = "TQLN7316";
  constexpr std::string_view kExtension = ".bin";
  // A stem of 8 characters, 3 digits and an extension of 4 make 15. With the length fixed, the
  // steps below stay within the name; TQLN7316305.bin gives the digits 305.
  if (fileName.size() != kStem.size() + 3 + kExtension.size()) return 0;
  if (fileName.compare(0, kStem.size(), kStem) != 0) return 0;
  if (fileName.compare(kStem.size() + 3, kExtension.size(), kExtension) != 0) return 0;
  const std::optional<int> number = WholeNumber(std::string_view(fileName).substr(kStem.size(), 3));
  return number && IsTableNumber(*number) ? *number : 0;
}

std::string TableCsv(const host::TableContents& table, int number) {
  std::string text;
  text += fmt::format("{},value\n", kFieldHeading);
  // Any other number leaves these three lines out, and the text still reads back, since ReadFields
  // needs only the scalar. A field added here must not be named percent, which would end the
  // fields on reading.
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

// Values go straight into table as they are read, so after a false result it may hold a mix of new
// and former values.
bool ParseTableCsv(const std::string& text, host::TableContents& table, std::string& error) {
  try {
    TableReader reader(CellLines(text));
    reader.ReadFields(table);
    reader.ReadPolarRow(table);
    reader.ReadAzimuthGrid(table);
    reader.ExpectEnd();
    return true;
  } catch (const CsvError& e) {
    error = e.what();
    return false;
  }
}

}  // namespace tqln::host
