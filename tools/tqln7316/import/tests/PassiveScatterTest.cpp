// A TIS no passive surface has: refused from just above kMaxPassiveTis on,
// with the advice the file's value column calls for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/PassiveScatter.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

IncidenceFunction FunctionOf(const MeasuredIncidence& m, double tis) {
  IncidenceFunction f;
  f.source = &m;
  f.thetaI = m.thetaI;
  f.phiI = m.phiI;
  f.tis = tis;
  return f;
}

ReadRecord RecordOf(const std::string& file, const std::string& column, const std::string& quantity) {
  ReadRecord r;
  r.file = file;
  r.valueColumn = column;
  r.quantity = quantity;
  return r;
}

// The refusal, or "" when there is none.
std::string Refusal(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records) {
  try {
    RefuseTisAboveOne(incidences, records);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(PassiveScatter, ATisAboveTheLimitIsRefused) {
  const MeasuredIncidence m = FlatIncidence(10, 0, "m.txt");
  for (const double tis : {0.0, 0.99, kMaxPassiveTis}) {
    EXPECT_EQ(Refusal({FunctionOf(m, tis)}, {}), "") << tis;
  }
  const std::string refused = Refusal({FunctionOf(m, 0.5), FunctionOf(m, std::nextafter(kMaxPassiveTis, 2.0))}, {});
  EXPECT_EQ(refused.rfind("m.txt: incidence (10, 0): TIS 1.1 measured, more than a passive surface scatters (at most 1)",
                          0),
            0u)
      << refused;
}

// Where the value column names a cosine and was read as a BSDF, the advice
// is to read it as a DSF; otherwise the likely causes are named.
TEST(PassiveScatter, TheAdviceFollowsTheValueColumn) {
  const MeasuredIncidence m = FlatIncidence(20, 90, "m.txt");
  const std::string causes =
      ": the values may be BSDF times cos theta_s (give --value dsf), in percent, or in another unit than 1/sr: give "
      "them as BSDF in 1/sr";
  struct Case {
    const char* column;
    const char* quantity;
    const char* file;  // of the record
    std::string advice;
  };
  const Case cases[] = {
      {"BRDFcos", "brdf", "m.txt", ": the column \"BRDFcos\" names BSDF times cos theta_s, read as brdf; give --value dsf, not brdf"},
      {"BSDF*COS", "bsdf", "m.txt", ": the column \"BSDF*COS\" names BSDF times cos theta_s, read as bsdf; give --value dsf, not bsdf"},
      {"BRDFcos", "dsf", "m.txt", causes},
      {"BRDF", "brdf", "m.txt", causes},
      {"BRDFcos", "brdf", "other.txt", causes},
  };
  for (const Case& c : cases) {
    const std::string refused = Refusal({FunctionOf(m, 3.1)}, {RecordOf(c.file, c.column, c.quantity)});
    EXPECT_EQ(refused, "m.txt: incidence (20, 90): TIS 3.1 measured, more than a passive surface scatters (at most 1)" +
                           c.advice)
        << c.column << " read as " << c.quantity;
  }
}

}  // namespace
}  // namespace tqln::tool::test
