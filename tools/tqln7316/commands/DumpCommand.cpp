#include "tools/tqln7316/commands/DumpCommand.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "host/AtomicWrite.h"
#include "host/TableFile.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "host/TableCsv.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {
namespace {

// A CSV of one table is about 110 kB; anything far larger is not one.
constexpr std::uintmax_t kLargestCsvBytes = 16u << 20;
// Lines of each kind of problem said when a file is refused as no table.
constexpr int kNotATableLines = 2;

const char kCsvLayout[] =
    "The CSV has three parts, separated by blank lines:\n"
    "  field,value            the table scalar (scalar,VALUE); table and incidence lines are\n"
    "                         information only\n"
    "  percent,polar_quantile_deg\n"
    "                         101 lines k,p[k]: the scatter angle below which k percent of the\n"
    "                         rays lie\n"
    "  theta_from_deg,c0,...,c360\n"
    "                         51 lines r,q[r][0],...,q[r][360]: for scatter angles from r up to\n"
    "                         r + 1 degrees (row 50: from 50 on), the azimuth below which c/360 of\n"
    "                         those rays lie\n"
    "Every number is written so that it reads back to the same bits.";

// The table file to dump, read whole: a file that is missing, not regular,
// unreadable or short is refused, and so is one longer than a table whose
// contents check calls broken; bytes after a table are said and left out.
host::TableContents ReadDumped(const std::string& file, std::ostream& err) {
  const host::TableFileRead read = host::ReadTableFile(file);
  switch (read.state) {
    case host::TableFileState::kComplete: break;
    case host::TableFileState::kMissing: throw std::runtime_error("There is no file " + file + ".");
    case host::TableFileState::kNotRegular: throw std::runtime_error(file + " is not a regular file.");
    case host::TableFileState::kUnreadable: throw std::runtime_error(fmt::format("{} can't be read: {}.", file, read.reason));
    case host::TableFileState::kShort:
      throw std::runtime_error(
          fmt::format("{} has {} bytes, fewer than the {} of a table.", file, read.bytes, kTableFileBytes));
  }
  if (read.trailing > 0) {
    // A table file of the wrong size whose bytes check also calls broken is
    // no table at all (a CSV, a picture): its numbers would be noise.
    std::ostringstream problems;
    const int errors = CheckTableContents(read.contents, problems, kNotATableLines);
    if (errors > 0) {
      throw std::runtime_error(fmt::format(
          "{} is not a table file: it has {} bytes, not the {} of a table, and check finds {} in its first {}:\n{}"
          "Nothing dumped.",
          file, read.bytes, kTableFileBytes, Count(errors, "error", "errors"), kTableFileBytes, problems.str()));
    }
    err << fmt::format("Note: {} has {} bytes after the table; the plug-in ignores them and so does the CSV.\n", file,
                       read.trailing);
  }
  return read.contents;
}

// The text of the CSV to pack, from a regular file of a CSV's size.
std::string ReadPacked(const std::string& csv) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(csv, error)) {
    throw std::runtime_error(std::filesystem::exists(csv, error) ? csv + " is not a regular file."
                                                                 : "There is no file " + csv + ".");
  }
  const std::uintmax_t size = std::filesystem::file_size(csv, error);
  if (error || size > kLargestCsvBytes) {
    throw std::runtime_error(fmt::format("{} is {}, not the CSV of one table.", csv,
                                         error ? "unreadable" : fmt::format("{} bytes long", size)));
  }
  std::ifstream in(csv, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error(csv + " can't be read.");
  return text.str();
}

// The table the CSV holds, refused when check finds an error in it or its
// scalar is no share of the light; the warnings and notes are shown, as
// check shows them, and do not stop it.
host::TableContents ParsePacked(const PackOptions& o, const std::string& text, std::ostream& out) {
  host::TableContents table;
  std::string reason;
  if (!host::ParseTableCsv(text, table, reason)) {
    throw std::runtime_error(fmt::format("{} is not a table's CSV: {}.", o.csv, reason));
  }
  std::ostringstream problems;
  const int errors = CheckTableContents(table, problems, o.maxLines);
  if (errors > 0) {
    throw std::runtime_error(fmt::format("{}:\n{}Not written: check finds {} in the table.", o.csv, problems.str(),
                                         Count(errors, "error", "errors")));
  }
  const std::string scalar = UnwritableScalar(table.scalar);
  if (!scalar.empty()) throw std::runtime_error(fmt::format("{}: {}. Not written.", o.csv, scalar));
  out << problems.str();
  return table;
}

// Writing a table file is the job here, so its place is not refused as the
// places of --csv and --plot are; it is replaced whole or not at all.
void WritePacked(const std::string& file, const host::TableContents& table) {
  const std::vector<char> bytes = host::TableFileBytes(table);
  host::AtomicFile output;
  std::string error;
  if (!output.Open(file, error)) throw std::runtime_error(fmt::format("{} can't be written: {}.", file, error));
  if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream()) != bytes.size()) {
    throw std::runtime_error(fmt::format("{} can't be written: {}.", file, host::SystemReason(errno)));
  }
  if (!output.Commit(error)) throw std::runtime_error(error + ".");
}

}  // namespace

void SetupDumpCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<DumpOptions>(sub, RunDump);
  sub.description("Print one table file as numbers (CSV), for a spreadsheet.");
  sub.footer(std::string(kCsvLayout) +
             "\nExample: tqln7316 dump tables/ZEV/TQLN7316305.bin --csv 305.csv\n"
             "pack turns the CSV back into a table file.");
  sub.add_option("FILE", o->file, "Table file (TQLN7316NNN.bin)")->required();
  sub.add_option("--csv", o->csv, "Write the CSV here instead of to standard output");
}

int RunDump(const DumpOptions& o, std::ostream& out, std::ostream& err) {
  Outputs outputs;
  OutputWords words = PlacedOutput("CSV", "csv");
  words.wrote = "Wrote the table to {0}.";
  OutputFile* file = outputs.Open(o.csv, words);
  const host::TableContents table = ReadDumped(o.file, err);
  // A broken table is dumped all the same, since editing it is how it gets
  // fixed; what check finds is said, so that pack's refusal is no surprise.
  std::ostringstream problems;
  const int errors = CheckTableContents(table, problems, 5);
  if (errors > 0) {
    err << fmt::format("check finds {} in this table; pack refuses it until they are fixed:\n{}",
                       Count(errors, "error", "errors"), problems.str());
  }
  const std::string csv = host::TableCsv(table, host::TableNumberOfFileName(std::filesystem::path(o.file).filename().string()));
  if (file == nullptr) {
    out << csv;
    return kExitSuccess;
  }
  outputs.Commit(file, [&](OutputFile& f) { f.Write(csv); }, err);
  outputs.SayWritten(out);
  return outputs.Status(kExitSuccess);
}

void SetupPackCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<PackOptions>(sub, RunPack);
  sub.description("Write a table file from a CSV as dump writes it, after check's checks.");
  sub.footer(std::string(kCsvLayout) +
             "\nThe table is checked as check checks a file; with an error nothing is written. The file\n"
             "is replaced whole, never left half-written.\n"
             "Example: tqln7316 pack 305.csv tables/ZEV/TQLN7316305.bin");
  sub.add_option("CSV", o->csv, "CSV of one table, as dump writes it")->required();
  sub.add_option("FILE", o->file, "Table file to write (TQLN7316NNN.bin)")->required()->check(CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("the table file's name must not be empty") : std::string(); },
      "FILE"));
  sub.add_option("--max-lines", o->maxLines, "Lines per kind of problem before the rest is only counted")
      ->transform(WholeNumber(1, std::numeric_limits<int>::max()))
      ->capture_default_str();
}

int RunPack(const PackOptions& o, std::ostream& out, std::ostream&) {
  std::error_code error;
  if (std::filesystem::is_directory(o.file, error)) {
    throw std::invalid_argument(o.file + " is a folder; give the table file to write.");
  }
  const host::TableContents table = ParsePacked(o, ReadPacked(o.csv), out);
  WritePacked(o.file, table);
  out << fmt::format("Wrote {} from {}.\n", o.file, o.csv);
  return kExitSuccess;
}

}  // namespace tqln::tool
