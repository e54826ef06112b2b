// The readers against hostile input: counts and angles that overflow on
// conversion, line ends and encodings other than the usual, options that
// don't apply to a layout, lines and files beyond the stated limits, and
// line numbers past 2^31. Each refusal names the field, the line and what to
// do; none may crash, hang or take memory in proportion to the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/ReaderFiles.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const char* const kAstmHead = "MEAS_NAME BRDF\nVARS theta_i,phi_i,theta_s,phi_s,BRDF\n";

TEST(ReaderLimits, NumPointsIsRangeCheckedBeforeItIsACount) {
  // 1e308 and 1e19 are whole numbers but exceed a signed 64-bit integer (about 9.2e18), and C++
  // leaves such a conversion from double undefined. The others are not finite, negative or
  // fractional.
  const char* const counts[] = {"1e308", "inf", "1e19", "-1", "nan", "2.5"};
  for (const char* n : counts) {
    const std::string e = RefusalOf("astm.txt", std::string("NUM_POINTS ") + n + "\n" + kAstmHead + "0,0,0.1,0,1\n");
    EXPECT_NE(e.find("astm.txt:1: NUM_POINTS must be a whole number of rows"), std::string::npos) << n << ": " << e;
    // The message must also quote the count as the file spells it.
    EXPECT_NE(e.find(n), std::string::npos) << n << ": " << e;
  }
  // The sound twin.
  TempDir dir;
  // One row under a count of 1 reads, which shows that the refusals above come from the count and
  // not from the rest of the text.
  EXPECT_EQ(ReadText(dir, "astm.txt", std::string("NUM_POINTS 1\n") + kAstmHead + "0,0,0.1,0,1\n").incidences[0].samples.size(),
            1u);
}

TEST(ReaderLimits, AnglesThatOverflowOnConversionNameTheFieldAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    ReadOptions options;
  };
  ReadOptions radians;
  radians.angles = "rad";
  const std::string gonio = "#format: theta phi BRDF\n#intheta 10\n";
  const Case cases[] = {
      {"g.txt", gonio + "#inphi 1e308\n#upphi -1e308\n0 0 1\n",
       "g.txt:3: the incidence azimuth #inphi - #upphi (line 4) is not a finite angle", {}},
      {"g.txt", gonio + "#inphi 0\n#upphi -1e308\n10 1e308 1\n",
       "g.txt:5: phi_s - #upphi (line 4) is not a finite angle", {}},
      {"c.csv", "theta_i,phi_i,theta_s,phi_s,brdf\n0.1,1e307,0.1,0,1\n",
       "c.csv:2: phi_i (column \"phi_i\") is 1e+307 rad, not a finite angle in degrees", radians},
  };
  for (const Case& c : cases) {
    const std::string e = RefusalOf(c.name, c.text, c.options);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << "-> " << e;
  }
}

TEST(ReaderLimits, LineEndsOfEveryKindReadAlike) {
  const std::string lf = "theta_i,phi_i,theta_s,phi_s,brdf\n0,0,10,0,1.5\n0,0,20,0,2.5\n";
  const std::string gonioLf = "#format: theta phi BRDF\n#intheta 0\n#inphi 0\n10 0 1.5\n20 0 2.5\n";
  for (const std::string& text : {lf, gonioLf}) {
    for (const char* end : {"\r", "\r\n"}) {
      std::string converted;
      // Replaces each newline by the line end under test, a lone carriage return or the pair.
      for (char c : text) converted += c == '\n' ? std::string(end) : std::string(1, c);
      TempDir dir;
      const auto read = ReadText(dir, "f.txt", converted).incidences;
      ASSERT_EQ(read.size(), 1u);
      ASSERT_EQ(read[0].samples.size(), 2u) << converted;
      EXPECT_EQ(read[0].samples[1].bsdf, 2.5);
      EXPECT_EQ(read[0].samples[1].line, text == lf ? 3 : 5);
    }
  }
}

TEST(ReaderLimits, Utf16IsNamedWithHowToSaveAsUtf8) {
  const std::string text = "theta_i,phi_i,theta_s,phi_s,brdf\n0,0,10,0,1\n";
  // The first two start with a byte order mark, little and big endian. The third has none, so it
  // can be recognised only by its zero bytes.
  std::string le = "\xff\xfe", be = "\xfe\xff", bare;
  for (char c : text) {
    // The zero is appended as a char; a "\0" literal would append nothing. The text is ASCII, so
    // each UTF-16 unit is the character and a zero byte.
    le += std::string(1, c) + '\0';
    be += std::string(1, '\0') + c;
    bare += std::string(1, c) + '\0';
  }
  for (const std::string& t : {le, be, bare}) {
    const std::string e = RefusalOf("u.csv", t);
    EXPECT_NE(e.find("u.csv: the file is UTF-16 text"), std::string::npos) << e;
    EXPECT_NE(e.find("save it as UTF-8"), std::string::npos) << e;
  }
}

TEST(ReaderLimits, OptionsThatDoNotApplyToAGoniometerFileAreRefused) {
  const std::string gonio = "#format: theta phi BRDF\n#intheta 0\n#inphi 0\n10 0 1.5\n";
  // Each set changes a single option, so a refusal can be pinned to the option it must name.
  ReadOptions select, columns, angles, value;
  select.select = {"wavelength=0.5"};
  columns.columns = {"a", "b", "c", "d", "e"};
  angles.angles = "deg";
  value.value = "brdf";
  const std::pair<ReadOptions, const char*> cases[] = {
      {select, "--select"}, {columns, "--columns"}, {angles, "--angles"}, {value, "--value"}};
  for (const auto& [options, name] : cases) {
    const std::string e = RefusalOf("g.txt", gonio, options);
    EXPECT_NE(e.find(std::string("g.txt: ") + name + " does not apply to a goniometer file"), std::string::npos)
        << name << ": " << e;
  }
  // With default options the same text draws no refusal.
  EXPECT_EQ(RefusalOf("g.txt", gonio), "");
}

TEST(ReaderLimits, ALineBeyondTheLimitIsRefusedEarly) {
  std::string text = "theta_i,phi_i,theta_s,phi_s,brdf\n";
  // 2 MiB of commas, twice the limit, with no newline after them: the limit has to hold for a line
  // that is not terminated.
  text += std::string(2 << 20, ',');
  const std::string e = RefusalOf("wide.csv", text);
  EXPECT_NE(e.find("wide.csv:2: the line is longer than 1 MiB"), std::string::npos) << e;
}

TEST(ReaderLimits, AHeaderOfTooManyColumnsIsRefused) {
  std::string header = "theta_i,phi_i,theta_s,phi_s";
  // Four angle columns and c0 to c4999 make 5004 distinct names. They take about 29 kB, far below
  // the 1 MiB line limit, so the column limit is the one that answers.
  for (int i = 0; i < 5000; ++i) header += ",c" + std::to_string(i);
  const std::string e = RefusalOf("many.csv", header + "\n");
  EXPECT_NE(e.find("many.csv: the header names 5004 columns; the importer reads up to 4096"), std::string::npos) << e;
}

TEST(ReaderLimits, AFileBeyondTheLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  const auto path = dir.path() / "huge.csv";
  // The temporary stream closes at the end of this statement, so the header is written before the
  // file is resized.
  std::ofstream(path) << "theta_i,phi_i,theta_s,phi_s,brdf\n";
  // Sparse: no disk and no time, a size past the limit.
  std::filesystem::resize_file(path, std::uintmax_t{600} << 20);
  try {
    ReadMeasurementFile(path.string(), "auto", {});
    // Without this failure a reader that accepted the file would pass the test silently.
    ADD_FAILURE() << "a 600 MiB file was read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("huge.csv: the file holds 600 MiB; the importer reads files up to 512 MiB"),
              std::string::npos)
        << e.what();
  }
}

TEST(ReaderLimits, LineNumbersPastTwoToThe31DoNotWrap) {
  // A file within the size limit holds fewer than 2^31 lines; a text that
  // continues past them is numbered on, and its numbers reach the samples
  // and the messages whole.
  const long long before = (1LL << 31) + 5;
  for (const bool bad : {false, true}) {
    // The two runs differ only in the second row's value: 2 shows the line number in a sample, x
    // shows it in a message.
    std::istringstream in(std::string("theta_i,phi_i,theta_s,phi_s,brdf\n0,0,10,0,1\n0,0,20,0,") + (bad ? "x" : "2") +
                          "\n");
    TextLines lines(in, "long.csv", before);
    std::string_view header;
    // The header is taken here, so ReadColumnRows starts at the first data row; the names are
    // strings of their own and do not depend on the view.
    ASSERT_TRUE(lines.Next(header));
    const std::vector<std::string> names = SplitFields(header, Separator::kComma);
    ReadRecord record;
    try {
      const auto read = ReadColumnRows(lines, names, Separator::kComma, {}, {}, record);
      // Getting here with the bad value means it was accepted; the check in the handler catches
      // the opposite, a good text refused.
      EXPECT_FALSE(bad);
      ASSERT_EQ(read[0].incidences[0].samples.size(), 2u);
      EXPECT_EQ(read[0].incidences[0].samples[1].line, before + 3);
    } catch (const InputError& e) {
      EXPECT_TRUE(bad);
      EXPECT_NE(std::string(e.what()).find("long.csv:" + std::to_string(before + 3) + ": the value"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace tqln::tool::test
