// dump and pack: every table of a set through the CSV and back gives the
// same file bit for bit, and pack refuses, as check does, what check
// refuses, and a CSV that is not a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <unistd.h>

#include "host/TableFile.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "host/TableCsv.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::LinearPolarTable;
using tqln::test::TableContents;
using tqln::test::TablePathFor;
using tqln::test::TempDir;
using tqln::test::WriteTableSet;

// A path that can't be opened gives an empty string, not a failure, so two missing files would
// compare equal; callers first assert that the runs which write them succeeded.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream closes on return, so a tool started next finds the whole
// text on disk. Folders are not created: the parent must exist already, and a write that fails
// goes unreported.
void Spit(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A sound table whose numbers use every bit: random mantissas, an angle
// that is a subnormal float, a scalar that is a subnormal double, -0.0 where
// the plug-in never reads. Shortest-form text must give all of them back.
TableContents AwkwardTable(int number) {
  // Seeded with the table number, so a table differs from its neighbours yet comes out the same on
  // every call: a test may build it twice and compare the two.
  std::mt19937_64 random(static_cast<std::uint64_t>(number));
  std::uniform_real_distribution<double> step(0.0, 0.4);
  TableContents t;
  t.polar[0] = -0.0;
  // Each entry adds a step of 0 or more to the one before, so the row never decreases and stays a
  // sound table; the last entry is at most 100 steps of 0.4, about 40 degrees.
  for (int k = 1; k < kPolarQuantileCount; ++k) t.polar[static_cast<std::size_t>(k)] = t.polar[static_cast<std::size_t>(k - 1)] + step(random);
  // Even numbers get three units of the smallest subnormal double. Odd ones, such as 207, get a
  // random step scaled by 2^-900: ldexp changes the exponent alone, so the random mantissa is kept
  // whole and the text needs all its digits.
  t.scalar = number % 2 == 0 ? std::numeric_limits<double>::denorm_min() * 3 : std::ldexp(step(random), -900);
  std::uniform_real_distribution<float> angle(0.0f, 360.0f);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    std::vector<float> row(kAzimuthColumnCount);
    for (float& v : row) v = angle(random);
    // The draws come in any order, but the azimuths of a row may not decrease. The ends are set
    // only after the sort, since sorting later could move them; 0 or the smallest subnormal float
    // (rows 0, 3, 6 and so on) goes first, and 360 closes the row.
    std::sort(row.begin(), row.end());
    row.front() = r % 3 == 0 ? std::numeric_limits<float>::denorm_min() : 0.0f;
    row.back() = 360.0f;
    for (int c = 0; c < kAzimuthColumnCount; ++c) t.At(r, c) = row[static_cast<std::size_t>(c)];
  }
  return t;
}

// Runs the tool twice for each table, dump and then pack, through the same two file names. Both
// runs are asserted before the comparison, so that files left by the previous table are never
// taken for this one's.
TEST(DumpPack, EveryFileOfASetComesBackBitForBit) {
  TempDir dir;
  WriteTableSet(dir.path() / "set", AwkwardTable);
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const auto original = TablePathFor(dir.path() / "set", number);
    const auto csv = dir.path() / "table.csv";
    const auto packed = dir.path() / "packed.bin";
    const ToolRun dump = RunTool({"dump", original.string(), "--csv", csv.string()});
    ASSERT_EQ(dump.status, 0) << number << ": " << dump.err;
    const ToolRun pack = RunTool({"pack", csv.string(), packed.string()});
    ASSERT_EQ(pack.status, 0) << number << ": " << pack.err;
    // Bytes are compared, not numbers, because -0.0 equals 0.0 as a number: a sign lost in the
    // text would pass a comparison by value.
    ASSERT_EQ(Slurp(packed), Slurp(original)) << "table " << number << " changed on its way through the CSV";
  }
}

// Without --csv, dump writes the table to standard output, which is where this test reads it.
TEST(DumpPack, DumpWritesTheNumbersASpreadsheetReads) {
  TempDir dir;
  TableContents t = LinearPolarTable(0.3);
  t.scalar = 0.125;
  WriteTableSet(dir.path(), t);
  const ToolRun dump = RunTool({"dump", TablePathFor(dir.path(), 305).string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The node's incidence, the scalar, percent 50 at 15 degrees, row 7's
  // azimuth c180 at 180 degrees.
  EXPECT_NE(dump.out.find("table,305\nincidence_polar_deg,10\nincidence_folded_azimuth_deg,60\nscalar,0.125\n"),
            std::string::npos);
  EXPECT_NE(dump.out.find("\n50,15\n"), std::string::npos);
  // The search for row 7 starts at the heading of the azimuth block, because the polar block above
  // it has a line beginning "7," too, for percent 7.
  std::istringstream lines(dump.out.substr(dump.out.find("theta_from_deg,c0,c1,")));
  std::string line;
  // The body is empty on purpose: the condition does the reading and leaves the wanted row in
  // `line`. rfind with position 0 matches only at the start of the line, so "17," doesn't stop it.
  while (std::getline(lines, line) && line.rfind("7,", 0) != 0) {
  }
  std::vector<std::string> cells;
  std::istringstream row(line);
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  // One cell for the row's label and 361 azimuths, 362 in all. It is an ASSERT because the next
  // line indexes into the cells.
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(kAzimuthColumnCount + 1));
  // The label takes cell 0, so column c180 is cell 181.
  EXPECT_EQ(cells[181], "180");
}

TEST(DumpPack, ReadsTheCsvBackAsASpreadsheetSavesIt) {
  const TableContents t = AwkwardTable(207);
  std::string csv = host::TableCsv(t, 207);
  // CR LF line ends, a byte-order mark, quoted cells and padding cells.
  std::string saved = "\xEF\xBB\xBF";
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    // "scalar," is 7 characters, so substr(7) is the value alone. The line becomes two quoted
    // cells followed by three commas, the empty cells that pad a row to the width of a wider one.
    if (line.rfind("scalar,", 0) == 0) line = "\"scalar\",\"" + line.substr(7) + "\",,,";
    saved += line + "\r\n";
  }
  TableContents back;
  std::string error;
  ASSERT_TRUE(host::ParseTableCsv(saved, back, error)) << error;
  // Compared as file bytes, so that the -0.0 and the subnormals must survive the reading as well.
  EXPECT_EQ(host::TableFileBytes(back), host::TableFileBytes(t));
}

// One way to spoil a sound table: `change` alters it in place, and `name` tells in a failure
// message which case it was.
struct Edit {
  const char* name;
  std::function<void(TableContents&)> change;
};

// Each broken table goes two ways: as a binary file in a set given to check, and as a CSV given to
// pack. Both must refuse it, so that pack can't produce a table that check would turn down.
TEST(DumpPack, PackRefusesEveryTableThatCheckRefuses) {
  // The edits are made to rows that are sound before them. With 0.3 degrees a percent, polar[50]
  // falls from 15 to 14.4, below the 14.7 of polar[49]; azimuth 200 of row 9 falls to 10, below
  // the 199 before it.
  const Edit edits[] = {
      {"a decreasing polar row", [](TableContents& t) { t.polar[50] = t.polar[48]; }},
      {"a negative polar angle", [](TableContents& t) { t.polar[3] = -0.5; }},
      {"an infinite polar angle", [](TableContents& t) { t.polar[100] = std::numeric_limits<double>::infinity(); }},
      {"a NaN azimuth", [](TableContents& t) { t.At(20, 100) = std::numeric_limits<float>::quiet_NaN(); }},
      {"an azimuth beyond 360", [](TableContents& t) { t.At(3, 360) = 361.0f; }},
      {"a decreasing azimuth row", [](TableContents& t) { t.At(9, 200) = 10.0f; }},
  };
  for (const Edit& edit : edits) {
    TempDir dir;
    TableContents broken = LinearPolarTable(0.3);
    edit.change(broken);
    // Only table 305 carries the edit; the other tables are the plain linear one.
    WriteTableSet(dir.path() / "set", [&](int number) { return number == 305 ? broken : LinearPolarTable(0.3); });
    EXPECT_EQ(RunTool({"check", (dir.path() / "set").string()}).status, 1) << edit.name << ": check should refuse it";
    const auto csv = dir.path() / "broken.csv";
    Spit(csv, host::TableCsv(broken, 305));
    const auto target = dir.path() / "TQLN7316305.bin";
    // The target exists beforehand with known contents, so that a refused pack which had already
    // truncated or replaced it would show.
    Spit(target, "old");
    const ToolRun pack = RunTool({"pack", csv.string(), target.string()});
    EXPECT_EQ(pack.status, 1) << edit.name;
    EXPECT_NE(pack.err.find("error:"), std::string::npos) << edit.name << ": " << pack.err;
    EXPECT_EQ(Slurp(target), "old") << edit.name << ": the file must be left as it was";
  }
}

TEST(DumpPack, PackRefusesACsvThatIsNotATable) {
  const std::string good = host::TableCsv(LinearPolarTable(0.3), 101);
  // Changes the first occurrence only. `from` must be in the text: otherwise find gives npos and
  // replace throws.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The line that begins with `start`, replaced whole.
  const auto replaceLine = [&](const std::string& start, const std::string& to) {
    // The line goes together with its line end, so `to` must bring its own "\n", and an empty `to`
    // removes the line. `start` must begin some line after the first: if it isn't found, npos + 1
    // wraps to 0 and the heading line would be replaced instead.
    std::string text = good;
    const std::size_t at = text.find("\n" + start) + 1;
    text.replace(at, text.find('\n', at) + 1 - at, to);
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"no scalar", replace("scalar,0\n", ""), "scalar is missing"},
      {"a scalar that is no number", replace("scalar,0\n", "scalar,zero\n"), "is not a number"},
      {"a missing percent", replaceLine("57,", ""), "line 65: expected percent 57"},
      {"a polar angle with a unit", replaceLine("57,", "57,17 deg\n"), "polar quantile 57 \"17 deg\" is not a number"},
      {"a short azimuth row", replace("\n12,0,1,", "\n12,0,"), "row 12 holds 360 azimuths, not 361"},
      {"rows left over", good + "51,1\n", "more after the last row"},
      {"an empty file", "", "begins with the heading"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that a t.bin found at the end can only come from this run.
    TempDir dir;
    Spit(dir.path() / "t.csv", c.text);
    const ToolRun pack = RunTool({"pack", (dir.path() / "t.csv").string(), (dir.path() / "t.bin").string()});
    EXPECT_EQ(pack.status, 1) << c.name;
    EXPECT_NE(pack.err.find(c.reason), std::string::npos) << c.name << ": " << pack.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.bin")) << c.name;
  }
}

TEST(DumpPack, DumpRefusesWhatIsNoTableAndAPlaceOfATable) {
  TempDir dir;
  WriteTableSet(dir.path(), LinearPolarTable(0.3));
  // One byte short of a table's 74460; the message must give the size found, 74459.
  tqln::test::WriteTableFile(dir.path() / "short.bin", LinearPolarTable(0.3), kTableFileBytes - 1);
  EXPECT_EQ(RunTool({"dump", (dir.path() / "missing.bin").string()}).status, 1);
  const ToolRun shortFile = RunTool({"dump", (dir.path() / "short.bin").string()});
  EXPECT_EQ(shortFile.status, 1);
  EXPECT_NE(shortFile.err.find("74459 bytes"), std::string::npos) << shortFile.err;
  // Text longer than a table (a CSV, say) is refused as check would refuse it,
  // with a few of check's lines, not dumped as noise; a sound table with
  // bytes after it is dumped, and the bytes said.
  std::string text = "ray,seed,result,table,x,y,z,scatter_angle_deg,scatter_azimuth_deg\n";
  // Stops at the first line that takes the text past a table's size, after nearly 900 rays. The
  // file is thus long enough to be read as a table, and its refusal can't rest on being too short.
  for (int ray = 0; text.size() <= kTableFileBytes; ++ray) {
    text += std::to_string(ray) + ",2991312382,0,101,0.0123456789,-0.0234567891,0.99876543210987654,1.2345678,271.5\n";
  }
  Spit(dir.path() / "rays.csv", text);
  const ToolRun csv = RunTool({"dump", (dir.path() / "rays.csv").string()});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.out, "");
  // rfind with position 0 gives 0 only if the message stands at the very start of the error
  // output.
  EXPECT_EQ(csv.err.rfind((dir.path() / "rays.csv").string() + " is not a table file: it has " +
                              std::to_string(text.size()) + " bytes, not the 74460 of a table, and check finds ",
                          0),
            0u)
      << csv.err;
  EXPECT_NE(csv.err.find("\n  error: "), std::string::npos) << csv.err;
  // Text read as numbers can break the rules in very many places; the bound holds the report to a
  // few lines.
  EXPECT_LT(std::count(csv.err.begin(), csv.err.end(), '\n'), 30) << csv.err;
  tqln::test::WriteTableFile(dir.path() / "long.bin", LinearPolarTable(0.3), kTableFileBytes + 12);
  const ToolRun longFile = RunTool({"dump", (dir.path() / "long.bin").string()});
  EXPECT_EQ(longFile.status, 0) << longFile.err;
  EXPECT_NE(longFile.err.find("12 bytes after the table"), std::string::npos) << longFile.err;
  // --csv onto a table file would replace a table with text.
  const auto table = TablePathFor(dir.path(), 102);
  const std::string before = Slurp(table);
  const ToolRun onto = RunTool({"dump", TablePathFor(dir.path(), 101).string(), "--csv", table.string()});
  EXPECT_EQ(onto.status, 1);
  EXPECT_NE(onto.err.find("named like a table file"), std::string::npos) << onto.err;
  EXPECT_EQ(Slurp(table), before);
}

TEST(DumpPack, WritersRemoveTheirKilledRunsTemporariesAndKeepLiveOnes) {
  // What a pack or dump killed outright leaves beside its file, and what one
  // still at work has there: the next run of any writer takes the first only.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "set");
  std::filesystem::create_directories(dir.path() / "text");
  const auto table = dir.path() / "set" / "TQLN7316305.bin", csv = dir.path() / "text" / "t.csv";
  const auto dumped = dir.path() / "text" / "u.csv";
  Spit(csv, host::TableCsv(LinearPolarTable(0.3), 305));
  // This test's own process id, which belongs to a running process for as long as the tool runs.
  const std::string live = "tqln7316-" + std::to_string(getpid()) + "-part-abcdef";
  // An id far above the highest that Linux gives out, so no process can have it.
  const std::string dead = "tqln7316-999999999-part-abcdef";
  // Builds the hidden name beside the target, for example
  // ".TQLN7316305.bin.tqln7316-999999999-part-abcdef" in the folder "set".
  const auto temporary = [](const std::filesystem::path& place, const std::string& writer) {
    std::string name(1, '.');
    name += place.filename().string();
    name += '.';
    name += writer;
    return place.parent_path() / name;
  };
  for (const auto& place : {table, dumped}) {
    for (const std::string& writer : {live, dead}) Spit(temporary(place, writer), "partial");
  }
  // pack comes first because dump reads the table it writes. The two outputs lie in different
  // folders, so the loop below looks at what each of the two writers left beside its own file.
  ASSERT_EQ(RunTool({"pack", csv.string(), table.string()}).status, 0);
  ASSERT_EQ(RunTool({"dump", table.string(), "--csv", dumped.string()}).status, 0);
  for (const auto& place : {table, dumped}) {
    EXPECT_TRUE(std::filesystem::exists(temporary(place, live))) << place << ": a live writer's temporary";
    EXPECT_FALSE(std::filesystem::exists(temporary(place, dead))) << place << ": a killed writer's temporary";
  }
}

TEST(DumpPack, PackSaysOnceWhyItCantWrite) {
  // A user who may not write the folder: the reason once, in the system's words.
  TempDir dir;
  // Others may enter and list the folder but not write in it. Without the right to enter, the user
  // couldn't reach the CSV, and pack would fail before it came to writing.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const auto csv = dir.path() / "t.csv", table = dir.path() / "TQLN7316305.bin";
  Spit(csv, host::TableCsv(LinearPolarTable(0.3), 305));
  // Added to the rights the file has, whatever the umask left: the CSV must be readable, so that
  // writing is the only step that can fail.
  std::filesystem::permissions(csv, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  const ToolRun pack = RunTool({"pack", csv.string(), table.string()}, AsUnprivilegedUser());
  EXPECT_EQ(pack.status, 1) << pack.err;
  // The whole error output is compared, so a second line or a repeated reason fails the test.
  EXPECT_EQ(pack.err, table.string() + " can't be written: Permission denied.\n");
  EXPECT_FALSE(std::filesystem::exists(table));
  // The same for an output beside the work: dump's CSV.
  tqln::test::WriteTableFile(table, LinearPolarTable(0.3));
  std::filesystem::permissions(table, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  std::filesystem::create_directories(dir.path() / "out");
  // dump gets a folder of its own with the same limits: the user can enter it but not create u.csv
  // there, while the table in the folder above stays readable.
  std::filesystem::permissions(dir.path() / "out", std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const auto dumped = dir.path() / "out" / "u.csv";
  const ToolRun dump = RunTool({"dump", table.string(), "--csv", dumped.string()}, AsUnprivilegedUser());
  EXPECT_EQ(dump.status, 1) << dump.err;
  EXPECT_EQ(dump.err, "The CSV can't be written: " + dumped.string() + ": Permission denied.\n");
}

}  // namespace
}  // namespace tqln::tool::test
