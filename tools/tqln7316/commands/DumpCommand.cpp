#include "tools/tqln7316/commands/DumpCommand.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "host/AtomicWrite.h"
#include "host/TableFile.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/figures/TableCsv.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

using host::AtomicFile;
using host::OpenOutputFile;

namespace {

// A CSV of one table is about 110 kB; anything far larger is not one.
constexpr std::uintmax_t kLargestCsvBytes = 16u << 20;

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

// The whole of `bytes` into the file, renamed to its place.
bool WriteWhole(AtomicFile& file, const std::string& bytes, std::string& reason) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    reason = host::SystemReason(errno);
    return false;
  }
  return file.Commit(reason);
}

}  // namespace

CLI::App* AddDumpCommand(CLI::App& app, DumpOptions& o) {
  CLI::App* sub = app.add_subcommand("dump", "Print one table file as numbers (CSV), for a spreadsheet.");
  sub->footer(std::string(kCsvLayout) +
              "\nExample: tqln7316 dump tables/ZEV/TQLN7316305.bin --csv 305.csv\n"
              "pack turns the CSV back into a table file.");
  sub->add_option("FILE", o.file, "Table file (TQLN7316NNN.bin)")->required();
  sub->add_option("--csv", o.csv, "Write the CSV here instead of to standard output");
  return sub;
}

int RunDump(const DumpOptions& o, std::ostream& out, std::ostream& err) {
  std::string reason;
  AtomicFile output;
  if (!o.csv.empty() && !OpenOutputFile(o.csv, output, reason)) {
    err << fmt::format("The CSV can't be written: {}.\n", reason);
    return kExitFailed;
  }
  const host::TableFileRead read = host::ReadTableFile(o.file);
  switch (read.state) {
    case host::TableFileState::kComplete: break;
    case host::TableFileState::kMissing: err << "There is no file " << o.file << ".\n"; return kExitFailed;
    case host::TableFileState::kNotRegular: err << o.file << " is not a regular file.\n"; return kExitFailed;
    case host::TableFileState::kUnreadable:
      err << fmt::format("{} can't be read: {}.\n", o.file, read.reason);
      return kExitFailed;
    case host::TableFileState::kShort:
      err << fmt::format("{} has {} bytes, fewer than the {} of a table.\n", o.file, read.bytes, kTableFileBytes);
      return kExitFailed;
  }
  if (read.trailing > 0) {
    err << fmt::format("Note: {} has {} bytes after the table; the plug-in ignores them and so does the CSV.\n", o.file,
                       read.trailing);
  }
  // A broken table is dumped all the same, since editing it is how it gets
  // fixed; what check finds is said, so that pack's refusal is no surprise.
  std::ostringstream problems;
  const int errors = CheckTableContents(read.contents, problems, 5);
  if (errors > 0) {
    err << fmt::format("check finds {} in this table; pack refuses it until they are fixed:\n{}",
                       Count(errors, "error", "errors"), problems.str());
  }
  const std::string csv = TableCsv(read.contents, TableNumberOfFileName(std::filesystem::path(o.file).filename().string()));
  if (o.csv.empty()) {
    out << csv;
    return kExitSuccess;
  }
  if (!WriteWhole(output, csv, reason)) {
    err << fmt::format("The CSV can't be written to {}: {}.\n", o.csv, reason);
    return kExitFailed;
  }
  out << "Wrote the table to " << o.csv << ".\n";
  return kExitSuccess;
}

CLI::App* AddPackCommand(CLI::App& app, PackOptions& o) {
  CLI::App* sub = app.add_subcommand("pack", "Write a table file from a CSV as dump writes it, after check's checks.");
  sub->footer(std::string(kCsvLayout) +
              "\nThe table is checked as check checks a file; with an error nothing is written. The file\n"
              "is replaced whole, never left half-written.\n"
              "Example: tqln7316 pack 305.csv tables/ZEV/TQLN7316305.bin");
  sub->add_option("CSV", o.csv, "CSV of one table, as dump writes it")->required();
  sub->add_option("FILE", o.file, "Table file to write (TQLN7316NNN.bin)")->required()->check(CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("the table file's name must not be empty") : std::string(); },
      "FILE"));
  sub->add_option("--max-lines", o.maxLines, "Lines per kind of problem before the rest is only counted")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  return sub;
}

int RunPack(const PackOptions& o, std::ostream& out, std::ostream& err) {
  std::error_code error;
  if (std::filesystem::is_directory(o.file, error)) {
    err << o.file << " is a folder; give the table file to write.\n";
    return kExitUsage;
  }
  if (!std::filesystem::is_regular_file(o.csv, error)) {
    err << (std::filesystem::exists(o.csv, error) ? o.csv + " is not a regular file.\n" : "There is no file " + o.csv + ".\n");
    return kExitFailed;
  }
  const std::uintmax_t size = std::filesystem::file_size(o.csv, error);
  if (error || size > kLargestCsvBytes) {
    err << fmt::format("{} is {}, not the CSV of one table.\n", o.csv,
                       error ? "unreadable" : fmt::format("{} bytes long", size));
    return kExitFailed;
  }
  std::ifstream in(o.csv, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    err << o.csv << " can't be read.\n";
    return kExitFailed;
  }
  host::TableContents table;
  std::string reason;
  if (!ParseTableCsv(text.str(), table, reason)) {
    err << fmt::format("{} is not a table's CSV: {}.\n", o.csv, reason);
    return kExitFailed;
  }
  std::ostringstream problems;
  const int errors = CheckTableContents(table, problems, o.maxLines);
  if (errors > 0) {
    err << fmt::format("{}:\n{}Not written: check finds {} in the table.\n", o.csv, problems.str(),
                       Count(errors, "error", "errors"));
    return kExitFailed;
  }
  // Warnings and notes are shown, as check shows them, and do not stop it.
  out << problems.str();
  // Writing a table file is the job here, so its place is not refused as
  // the places of --csv and --plot are.
  const std::vector<char> bytes = host::TableFileBytes(table);
  AtomicFile output;
  if (!output.Open(o.file, reason) || !WriteWhole(output, std::string(bytes.begin(), bytes.end()), reason)) {
    err << fmt::format("{} can't be written: {}.\n", o.file, reason);
    return kExitFailed;
  }
  out << fmt::format("Wrote {} from {}.\n", o.file, o.csv);
  return kExitSuccess;
}

}  // namespace tqln::tool
