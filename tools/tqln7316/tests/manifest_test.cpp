// The manifest beside a set's tables: what make-tables and import record in
// it, and what check, show and diff make of it (a table changed since, a
// set without one, one that can't be read).
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tables/TableNumber.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "host/TableCsv.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

namespace fs = std::filesystem;
using tqln::test::LinearPolarTable;
using tqln::test::TablePathFor;
using tqln::test::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, which nlohmann's parser then rejects with an exception.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
// end of the statement, and a tool started on the next line reads the whole text.
void Spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The manifest lies in the ZEV folder with the table files, not at the root that the tool is
// given.
fs::path ManifestOf(const fs::path& root) { return root / "ZEV" / "TQLN7316-manifest.json"; }

// The file's digest as coreutils gives it, apart from the tool's own code.
std::string Sha256Sum(const fs::path& path) {
  // The single quotes keep a path with spaces as one word for the shell.
  const std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result can't equal a recorded SHA-256, so a digest that couldn't be taken fails the
  // comparison instead of passing it.
  if (pipe == nullptr) return "";
  char digest[65] = {};
  // sha256sum prints 64 hex digits and then the file's name; reading 64 bytes at most leaves the
  // name out. If the command printed nothing, read is 0 and the result is empty.
  const std::size_t read = std::fread(digest, 1, 64, pipe);
  pclose(pipe);
  return std::string(digest, read);
}

// Each table file the manifest names has the digest it gives.
void ExpectTableDigestsMatch(const fs::path& root, const nlohmann::json& manifest) {
  // The count is checked first because the loop only sees entries that are there: a missing table
  // would otherwise go unnoticed. A failed ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(manifest["tables"].size(), static_cast<std::size_t>(kTableCount));
  for (const auto& t : manifest["tables"]) {
    const int number = t["table"];
    // The manifest gives file names relative to the ZEV folder, so the folder is put back before
    // comparing with the path the table number leads to.
    EXPECT_EQ(root / "ZEV" / t["file"].get<std::string>(), TablePathFor(root, number));
    EXPECT_EQ(t["sha256"], Sha256Sum(TablePathFor(root, number))) << "table " << number;
  }
}

// Whole seconds, with Z as the only zone accepted. regex_match needs the entire string to fit, so
// fractions or an offset such as +02:00 fail; the digits' ranges are not checked.
const std::regex kIsoUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

TEST(Manifest, MakeTablesRecordsHowTheSetWasMadeAndEachTablesDigest) {
  TempDir dir;
  // Kept in a variable because the same words are compared with command_line further down.
  const std::vector<std::string> args{"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2.5"};
  ASSERT_EQ(RunTool(args).status, 0);
  const nlohmann::json m = nlohmann::json::parse(Slurp(ManifestOf(dir.path())));
  EXPECT_EQ(m["tool"], "tqln7316");
  EXPECT_EQ(m["version"], TQLN_PROJECT_VERSION);
  EXPECT_EQ(m["command"], "make-tables");
  // argv as given: the program's name, then the words of the command.
  ASSERT_EQ(m["command_line"].size(), args.size() + 1);
  // Entry 0 is the program's name, which is left unchecked, so args[0], "make-tables", is found at
  // command_line[1].
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(m["command_line"][i + 1], args[i]);
  EXPECT_TRUE(std::regex_match(m["made"].get<std::string>(), kIsoUtc)) << m["made"];
  EXPECT_EQ(m["model"]["name"], "gaussian");
  // 2.5 has an exact binary form, so plain equality with the parsed "2.5" holds.
  EXPECT_EQ(m["model"]["parameters"]["sigma_deg"], 2.5);
  EXPECT_EQ(m["model"]["side"], "reflect");
  // The figures make-tables prints per node, under its report's names.
  ASSERT_EQ(m["nodes"].size(), static_cast<std::size_t>(kTableCount));
  EXPECT_EQ(m["nodes"][0]["table"], 101);
  EXPECT_LT(m["nodes"][0]["ks_distance"].get<double>(), 0.01);
  ExpectTableDigestsMatch(dir.path(), m);

  // The time is taken from the manifest, not from a clock, so the expected line doesn't depend on
  // when the test runs.
  const std::string made = "Made by tqln7316 " + std::string(TQLN_PROJECT_VERSION) + " on " +
                           m["made"].get<std::string>() + ": make-tables " + dir.str() +
                           " --model gaussian --sigma 2.5\n";
  const auto check = RunTool({"check", dir.str()});
  EXPECT_EQ(check.status, 0);
  // rfind with position 0 can match only at the very start, so this asks that the output begins
  // with the line; the tests below use the same idiom.
  EXPECT_EQ(check.out.rfind(made, 0), 0u) << check.out;
  EXPECT_EQ(check.out.find("changed since"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("cut at"), std::string::npos) << "the whole half-space is held\n" << check.out;
  const auto show = RunTool({"show", dir.str()});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out.rfind(made, 0), 0u) << show.out;
  const auto json = nlohmann::json::parse(RunTool({"check", dir.str(), "--json"}).out);
  EXPECT_EQ(json["manifest"]["state"], "read");
  EXPECT_EQ(json["manifest"]["changed_tables"], nlohmann::json::array());
}

TEST(Manifest, CheckAndShowSayTheShareACutSetsTablesLackAgainstTheirScalars) {
  TempDir dir;
  // ABg's default lobe cut at 40 degrees loses some 13 % of its scatter at
  // normal incidence, where the lobe is widest against the cut.
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "abg", "--max-angle", "40"}).status, 0);
  const nlohmann::json m = nlohmann::json::parse(Slurp(ManifestOf(dir.path())));
  // The expected figure is worked out from the manifest's own nodes, so the printed percentage
  // must agree with what was recorded. A share of 0.87 within the cut means 0.13 is lost; on a tie
  // the strict comparison keeps the table listed first.
  double largest = 0;
  int table = 0;
  for (const auto& node : m["nodes"]) {
    const double cut = 1 - node["share_within_max_angle"].get<double>();
    if (cut > largest) largest = cut, table = node["table"].get<int>();
  }
  // Confirms that the cut costs what the comment above says before the message is built from it.
  // With next to nothing lost, the wording checked below would prove little.
  ASSERT_GT(largest, 0.10);
  ASSERT_LT(largest, 0.15);
  // The share becomes a percentage with two decimals: 0.1312 is looked for as "13.12 %".
  const std::string said = fmt::format("the scalar and the tables disagree by up to {:.2f} % (table {})", 100 * largest, table);
  for (const char* command : {"check", "show"}) {
    const auto run = RunTool({command, dir.str()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Cut at --max-angle 40: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  }
}

TEST(Manifest, ImportRecordsItsInputFilesWithTheirDigests) {
  TempDir dir;
  const std::string hs = std::string(TQLN_IMPORT_FIXTURES) + "/harvey-shack/hs_0_0.txt";
  ASSERT_EQ(RunTool({"import", dir.str(), hs, "--rays", "0", "--fit-only"}).status, 0);
  const nlohmann::json m = nlohmann::json::parse(Slurp(ManifestOf(dir.path())));
  EXPECT_EQ(m["command"], "import");
  // An imported set comes from measurements, so the key that make-tables fills with its model must
  // be absent, not merely empty.
  EXPECT_FALSE(m.contains("model"));
  const std::string digest = Sha256Sum(hs);
  // Comparing the whole array also rules out a second input or an extra field, which checks on
  // single keys would miss.
  EXPECT_EQ(m["inputs"], nlohmann::json::parse(R"([{"file": ")" + hs + R"(", "role": "measurement", "sha256": ")" +
                                               digest + R"("}])"));
  EXPECT_EQ(m["nodes"].size(), static_cast<std::size_t>(kTableCount));
  ExpectTableDigestsMatch(dir.path(), m);
  const auto check = RunTool({"check", dir.str()});
  // The printed digest is shortened to its first 12 digits. The newline in front means the
  // sentence starts a line of its own, after at least one other.
  EXPECT_NE(check.out.find("\nImported from " + hs + " (sha256 " + digest.substr(0, 12) + "...)\n"), std::string::npos)
      << check.out;
}

TEST(Manifest, CheckNotesTablesEditedByHandOrPackedButNotOnesPackedBackUnchanged) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // 305 rewritten by hand; 204 packed from another table; 101 dumped and
  // packed back, the same bytes.
  tqln::test::WriteTableFile(TablePathFor(dir.path(), 305), LinearPolarTable(0.3));
  Spit(dir.path() / "other.csv", host::TableCsv(LinearPolarTable(0.2), 204));
  // pack writes over the table but leaves the digest in the manifest alone, which is why 204 shows
  // up as changed.
  ASSERT_EQ(RunTool({"pack", (dir.path() / "other.csv").string(), TablePathFor(dir.path(), 204).string()}).status, 0);
  const auto same = dir.path() / "same.csv";
  ASSERT_EQ(RunTool({"dump", TablePathFor(dir.path(), 101).string(), "--csv", same.string()}).status, 0);
  // The file is written anew, yet its digest stays the same. This holds only while dump and pack
  // together lose no bit of the table.
  ASSERT_EQ(RunTool({"pack", same.string(), TablePathFor(dir.path(), 101).string()}).status, 0);

  const auto check = RunTool({"check", dir.str()});
  EXPECT_EQ(check.status, 0) << "a changed table is a note, not an error\n" << check.out;
  const std::string note =
      "warning: changed since the set was made: not the file TQLN7316-manifest.json names (edited by hand, or by pack)";
  // Looking in each table's own section matters: a search of the whole output would pass even if
  // the note stood under the wrong table.
  for (int number : {204, 305}) EXPECT_NE(SectionFor(check.out, number).find(note), std::string::npos) << check.out;
  EXPECT_EQ(SectionFor(check.out, 101).find(note), std::string::npos) << check.out;
  const auto json = nlohmann::json::parse(RunTool({"check", dir.str(), "--json"}).out);
  // The list is in order of table number, though 305 was changed before 204.
  EXPECT_EQ(json["manifest"]["changed_tables"], nlohmann::json::array({204, 305}));
}

TEST(Manifest, ATableThatCantBeReadLeavesTheOthersCompared) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // 305 edited by hand; 101, the first table the manifest names, broken.
  tqln::test::WriteTableFile(TablePathFor(dir.path(), 305), LinearPolarTable(0.3));
  const fs::path first = TablePathFor(dir.path(), 101);
  // Lambdas without captures convert to plain function pointers, so each way of breaking the table
  // can sit beside the words that name it in a failure.
  const std::pair<const char*, void (*)(const fs::path&)> breaks[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& [what, make] : breaks) {
    // Clears what the last round left, so each break starts from an empty place; create_directory
    // couldn't make a folder where the table file still stood. In the "missing" round the table is
    // already gone here, and fs::remove then does nothing.
    fs::remove_all(first);
    make(first);
    const auto json = nlohmann::json::parse(RunTool({"check", dir.str(), "--json"}).out);
    // 101 itself is not listed as changed, and its failure must not end the comparison before 305,
    // which comes later in the manifest.
    EXPECT_EQ(json["manifest"]["changed_tables"], nlohmann::json::array({305})) << "101 " << what;
    const auto check = RunTool({"check", dir.str()});
    EXPECT_NE(SectionFor(check.out, 305).find("changed since the set was made"), std::string::npos)
        << "101 " << what << "\n" << check.out;
  }
}

TEST(Manifest, WhatItSaysIsPrintedWithItsControlCharactersEscaped) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  const fs::path path = ManifestOf(dir.path());
  nlohmann::json m = nlohmann::json::parse(Slurp(path));
  // A line of its own that looks like the tool's, and a terminal's command.
  m["command_line"] = {"tqln7316", "make-tables", "tables\r\nfake: sound\x1b[2J"};
  // U+009B is a control character beyond ASCII, so escaping only the bytes below 0x20 would let it
  // through. Sixty-four letters a have the form of a SHA-256, so the entry differs from a real one
  // only in its values.
  m["inputs"] = {{{"file", "meas\u009b31m.txt"}, {"role", "measurement"}, {"sha256", std::string(64, 'a')}}};
  Spit(path, m.dump());
  // A raw string, so the backslashes are literal: the output must show the escapes spelled out,
  // inside quotes.
  const std::string shown = R"("tables\r\nfake: sound\x1b[2J")";
  // diff is given the same set on both sides, since only its account of the manifest matters here.
  const std::vector<std::vector<std::string>> runs = {
      {"check", dir.str()}, {"show", dir.str()}, {"diff", dir.str(), dir.str()}};
  for (const auto& args : runs) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 0) << args[0] << "\n" << run.err;
    EXPECT_NE(run.out.find(shown), std::string::npos) << args[0] << "\n" << run.out;
    EXPECT_NE(run.out.find("meas\\u009b31m.txt"), std::string::npos) << args[0] << "\n" << run.out;
    // A bare newline can't be looked for, as the output has lines of its own. "\nfake" instead
    // shows that the planted text never begins one.
    for (const char* raw : {"\r", "\x1b", "\u009b", "\nfake"}) {
      EXPECT_EQ(run.out.find(raw), std::string::npos) << args[0] << " prints it raw\n" << run.out;
    }
  }
}

TEST(Manifest, ASetWithoutOneSaysSoAndPasses) {
  TempDir dir;
  // Writes the tables alone, so set a has no manifest while set b gets one from make-tables.
  tqln::test::WriteTableSet(dir.path() / "a", LinearPolarTable(0.3));
  ASSERT_EQ(RunTool({"make-tables", (dir.path() / "b").string(), "--model", "gaussian"}).status, 0);
  const auto check = RunTool({"check", (dir.path() / "a").string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.rfind("No manifest: made elsewhere\n", 0), 0u) << check.out;
  // The whole object is compared, so a set without a manifest must not report changed_tables
  // either, not even as an empty list.
  EXPECT_EQ(nlohmann::json::parse(RunTool({"check", (dir.path() / "a").string(), "--json"}).out)["manifest"],
            nlohmann::json::parse(R"({"state": "none"})"));
  // diff says how each was made.
  const auto diff = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string()});
  // The time of making follows the version and varies, so the line is checked in two pieces around
  // it.
  EXPECT_NE(diff.out.find("\nA: no manifest: made elsewhere\nB: made by tqln7316 "), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(": make-tables " + (dir.path() / "b").string() + " --model gaussian\n"), std::string::npos)
      << diff.out;
}

TEST(Manifest, OneThatCannotBeReadIsAWarningNeverAFailure) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  const fs::path path = ManifestOf(dir.path());
  const std::string whole = Slurp(path);
  nlohmann::json short_of_a_table = nlohmann::json::parse(whole);
  // Takes one entry from the 35, which gives the 34 in the expected message.
  short_of_a_table["tables"].erase(short_of_a_table["tables"].begin());
  nlohmann::json bad_digest = nlohmann::json::parse(whole);
  bad_digest["tables"][3]["sha256"] = "abc";
  // Table 101 twice: first with another file's digest, then with its own.
  // Either entry would hide what the other shows.
  nlohmann::json listed_twice = nlohmann::json::parse(whole);
  // The copy of 101 goes to the end with its true digest, and then the first entry gets the digest
  // of the second. The list now has 36 entries, and the reason expected is the repeat, not the
  // count.
  listed_twice["tables"].push_back(listed_twice["tables"][0]);
  listed_twice["tables"][0]["sha256"] = listed_twice["tables"][1]["sha256"];
  struct Case {
    std::string text;
    const char* reason;
  };
  // The texts go from ones that don't parse, through JSON of the wrong kind, to manifests with a
  // single entry wrong. Each reason is the start of what the tool prints in brackets.
  const Case cases[] = {
      {whole.substr(0, whole.size() / 2), "it is not JSON"},
      {"", "it is not JSON"},
      {"[1, 2, 3]", "not a manifest of tqln7316"},
      {R"({"tool": "other"})", "not a manifest of tqln7316"},
      {R"({"tool": "tqln7316", "tables": 7})", "it lists no tables"},
      {short_of_a_table.dump(), "it names 34 of the 35 tables"},
      {bad_digest.dump(), "an entry of its tables is not a table number with a SHA-256"},
      {listed_twice.dump(), "it lists table 101 more than once"},
  };
  for (const Case& c : cases) {
    Spit(path, c.text);
    const auto check = RunTool({"check", dir.str()});
    EXPECT_EQ(check.status, 0) << c.reason << "\n" << check.err;
    // The match ends with the reason and the closing bracket is looked for separately, so the tool
    // may add detail after the reason.
    EXPECT_EQ(check.out.rfind("Warning: the manifest " + path.string() + " can't be read (" + c.reason, 0), 0u)
        << check.out;
    EXPECT_NE(check.out.find("); where the set came from is not known\n"), std::string::npos) << check.out;
    const auto json = nlohmann::json::parse(RunTool({"check", dir.str(), "--json"}).out);
    EXPECT_EQ(json["manifest"]["state"], "unreadable") << c.reason;
    // show and diff must also get past the unreadable manifest, though their wording is not
    // checked here.
    EXPECT_EQ(RunTool({"show", dir.str()}).status, 0) << c.reason;
    EXPECT_EQ(RunTool({"diff", dir.str(), dir.str()}).status, 0) << c.reason;
  }
  // A folder in its place, and a manifest far too large to be one.
  fs::remove(path);
  // A path that exists but is no regular file must be told apart from a manifest that is absent.
  fs::create_directory(path);
  EXPECT_NE(RunTool({"check", dir.str()}).out.find("can't be read (it is not a file)"), std::string::npos);
  fs::remove(path);
  Spit(path, "{");
  // Stretches the one-byte file to 17 MiB, 17,825,792 bytes, filled with zeros. Its content isn't
  // JSON either, so the reason expected below shows that size is judged ahead of content.
  fs::resize_file(path, std::uintmax_t{17} << 20);
  EXPECT_NE(RunTool({"check", dir.str()}).out.find("can't be read (it is far larger than a manifest)"), std::string::npos);
}

}  // namespace
}  // namespace tqln::tool::test
