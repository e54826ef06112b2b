// The promise's order: which of two rows keeps it better, as the placement
// chooses between rows and the reports name the figures given up.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/tqln7316/synthesis/FidelityPromise.h"

namespace tqln::tool {
namespace {

TEST(FidelityPromise, TheFirstFigureOneRowHoldsAndTheOtherMissesDecides) {
  const PromisedFigures held{0.004, 0.001, 1.001, 0.999};
  struct Case {
    const char* what;
    PromisedFigures better, worse;
  };
  const Case cases[] = {
      // The heaviest tail: the KS distance held and the rms given up beat
      // the rms held with the KS distance and the mean missed.
      {"the core before the rms", {0.004, 0.00055, 1.0006, 0.71}, {0.0115, 0.00198, 1.22, 1.0009}},
      {"the share before the mean", {0.004, 0.001, 1.04, 1.0}, {0.004, 0.0025, 1.0, 1.0}},
      {"the mean before the rms", {0.004, 0.001, 1.0, 0.9}, {0.004, 0.001, 1.01, 1.0}},
      {"a smaller miss of the first figure missed", {0.004, 0.001, 1.0, 0.95}, {0.004, 0.001, 1.0, 0.9}},
      {"with all held, the larger margin", held, {0.0049, 0.001, 1.0, 1.0}},
      {"a figure that is not a number holds nothing", held, {NAN, 0.001, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(BetterByOrder(c.better, c.worse)) << c.what;
    EXPECT_FALSE(BetterByOrder(c.worse, c.better)) << c.what;
  }
  EXPECT_TRUE(HoldsAll(held));
  // The bounds themselves hold; a hair beyond does not.
  EXPECT_TRUE(HoldsAll({kPromisedKs, kPromisedLeastTailShare, 1 - kPromisedRatioMiss, 1 + kPromisedRatioMiss}));
  EXPECT_FALSE(Holds({kPromisedKs * 1.001, 0.001, 1, 1}, PromisedFigure::kKs));
  EXPECT_FALSE(Holds({0.001, kPromisedMostTailShare * 1.001, 1, 1}, PromisedFigure::kTailShare));
}

}  // namespace
}  // namespace tqln::tool
