// The readers against hostile input: counts and angles that overflow on
// conversion, line ends and encodings other than the usual, options that
// don't apply to a layout, lines and files beyond the stated limits, and
// line numbers past 2^31. Each refusal names the field, the line and what to
// do; none may crash, hang or take memory in proportion to the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

// Writes `text` as the file `name` in `dir` and reads it.
std::vector<MeasuredIncidence> ReadText(const TempDir& dir, const std::string& name, const std::string& text,
                                        const ReadOptions& options = {}) {
  const std::string path = (dir.path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return ReadMeasurementFile(path, "auto", options);
}

// The message of the InputError, or "" when the text reads.
std::string RefusalOf(const std::string& name, const std::string& text, const ReadOptions& options = {}) {
  TempDir dir;
  try {
    ReadText(dir, name, text, options);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

const char* const kAstmHead = "MEAS_NAME BRDF\nVARS theta_i,phi_i,theta_s,phi_s,BRDF\n";

TEST(ReaderLimits, NumPointsIsRangeCheckedBeforeItIsACount) {
  const char* const counts[] = {"1e308", "inf", "1e19", "-1", "nan", "2.5"};
  for (const char* n : counts) {
    const std::string e = RefusalOf("astm.txt", std::string("NUM_POINTS ") + n + "\n" + kAstmHead + "0,0,0.1,0,1\n");
    EXPECT_NE(e.find("astm.txt:1: NUM_POINTS must be a whole number of rows"), std::string::npos) << n << ": " << e;
    EXPECT_NE(e.find(n), std::string::npos) << n << ": " << e;
  }
  // The sound twin.
  TempDir dir;
  EXPECT_EQ(ReadText(dir, "astm.txt", std::string("NUM_POINTS 1\n") + kAstmHead + "0,0,0.1,0,1\n")[0].samples.size(),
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
      {"g.txt", gonio + "#inphi 0\n#upphi -1e308\n1e308 0 1\n",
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
      for (char c : text) converted += c == '\n' ? std::string(end) : std::string(1, c);
      TempDir dir;
      const auto read = ReadText(dir, "f.txt", converted);
      ASSERT_EQ(read.size(), 1u);
      ASSERT_EQ(read[0].samples.size(), 2u) << converted;
      EXPECT_EQ(read[0].samples[1].bsdf, 2.5);
      EXPECT_EQ(read[0].samples[1].line, text == lf ? 3 : 5);
    }
  }
}

TEST(ReaderLimits, Utf16IsNamedWithHowToSaveAsUtf8) {
  const std::string text = "theta_i,phi_i,theta_s,phi_s,brdf\n0,0,10,0,1\n";
  std::string le = "\xff\xfe", be = "\xfe\xff", bare;
  for (char c : text) {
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
  EXPECT_EQ(RefusalOf("g.txt", gonio), "");
}

TEST(ReaderLimits, ALineBeyondTheLimitIsRefusedEarly) {
  std::string text = "theta_i,phi_i,theta_s,phi_s,brdf\n";
  text += std::string(2 << 20, ',');
  const std::string e = RefusalOf("wide.csv", text);
  EXPECT_NE(e.find("wide.csv:2: the line is longer than 1 MiB"), std::string::npos) << e;
}

TEST(ReaderLimits, AFileBeyondTheLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  const auto path = dir.path() / "huge.csv";
  std::ofstream(path) << "theta_i,phi_i,theta_s,phi_s,brdf\n";
  // Sparse: no disk and no time, a size past the limit.
  std::filesystem::resize_file(path, std::uintmax_t{600} << 20);
  try {
    ReadMeasurementFile(path.string(), "auto", {});
    ADD_FAILURE() << "a 600 MiB file was read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("huge.csv: the file holds 600 MiB; the importer reads files up to 512 MiB"),
              std::string::npos)
        << e.what();
  }
}

// A stream of `count` empty lines, then `tail`: made as it is read, so 2^31
// lines cost no memory.
class ManyLines : public std::streambuf {
 public:
  ManyLines(long long count, std::string tail) : left_(count), tail_(std::move(tail)) {
    block_.assign(1 << 16, '\n');
  }

 protected:
  int_type underflow() override {
    if (left_ > 0) {
      const long long n = std::min<long long>(left_, static_cast<long long>(block_.size()));
      left_ -= n;
      setg(block_.data(), block_.data(), block_.data() + n);
      return traits_type::to_int_type(block_[0]);
    }
    if (!tail_.empty() && !tailGiven_) {
      tailGiven_ = true;
      setg(tail_.data(), tail_.data(), tail_.data() + tail_.size());
      return traits_type::to_int_type(tail_[0]);
    }
    return traits_type::eof();
  }

 private:
  long long left_;
  std::string tail_, block_;
  bool tailGiven_ = false;
};

TEST(ReaderLimits, LineNumbersPastTwoToThe31DoNotWrap) {
  const long long blank = (1LL << 31) + 5;
  ManyLines source(blank, "theta_i,phi_i,theta_s,phi_s,brdf\n0,0,10,0,x\n");
  std::istream in(&source);
  try {
    ReadColumns(in, "long.csv", {});
    ADD_FAILURE() << "a bad value was read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("long.csv:" + std::to_string(blank + 2) + ": the value"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tqln::tool::test
