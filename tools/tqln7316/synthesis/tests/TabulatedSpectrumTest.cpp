// A surface spectrum given at points, against closed forms: power laws,
// which log-log interpolation, the extensions and the band-limited
// roughness hold exactly, and the Abel transforms of a power law; the
// K-correlation spectrum, which 200 log-spaced points give to within the
// interpolation's curvature error, and its profile's, which the transforms
// must turn into each other. Each refusal of a point or of a profile that
// no isotropic surface has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/AbelTransform.h"
#include "tools/tqln7316/synthesis/TabulatedSpectrum.h"

namespace tqln::tool {
namespace {

const double kPi = std::acos(-1.0);

std::vector<SpectrumPoint> PowerLaw(double a, double n, const std::vector<double>& f) {
  std::vector<SpectrumPoint> points;
  for (const double x : f) points.push_back({x, a * std::pow(x, n)});
  return points;
}

// K-correlation, A / [1 + (B f)^2]^(C/2), at 200 log-spaced points from 1e-3 to 10 cycles/um.
constexpr double kA = 1.6e-5, kB = 10, kC = 3;
double KCorrelation(double a, double c, double f) { return a / std::pow(1 + (kB * f) * (kB * f), c / 2); }
std::vector<SpectrumPoint> KCorrelationPoints(double a, double c) {
  std::vector<SpectrumPoint> points;
  for (int i = 0; i < 200; ++i) {
    const double f = std::pow(10.0, -3 + 4.0 * i / 199);
    points.push_back({f, KCorrelation(a, c, f)});
  }
  return points;
}
// The surface whose two-sided profile spectrum is K-correlation's with C1:
// C2 = C1 + 1, A2 = A1 B Gamma((C1 + 1) / 2) / (sqrt(pi) Gamma(C1 / 2)).
double SurfaceAmplitude(double a1, double c1) {
  return a1 * kB * std::tgamma((c1 + 1) / 2) / (std::sqrt(kPi) * std::tgamma(c1 / 2));
}
// sigma^2 over [f1, f2] of the surface spectrum A / [1 + (B f)^2]^(C/2):
// (pi A / B^2) times the integral of w^(-C/2) over w = 1 + (B f)^2.
double KCorrelationMeanSquare(double a, double c, double f1, double f2) {
  const double w1 = 1 + (kB * f1) * (kB * f1), w2 = 1 + (kB * f2) * (kB * f2), e = 1 - c / 2;
  return kPi * a / (kB * kB) * (std::pow(w2, e) - std::pow(w1, e)) / e;
}

std::vector<double> LogSpaced(double from, double to, int count) {
  std::vector<double> f;
  for (int i = 0; i < count; ++i) f.push_back(from * std::pow(to / from, static_cast<double>(i) / (count - 1)));
  return f;
}

double RelativeError(double value, double exact) { return std::fabs(value / exact - 1); }

TEST(TabulatedSpectrum, APowerLawIsHeldExactlyBetweenItsPointsAndBeyondThem) {
  const double a = 2e-6, n = -2.5;
  const TabulatedSpectrum s = SpectrumThrough(PowerLaw(a, n, {0.01, 0.1, 1, 3, 10}));
  EXPECT_NEAR(s.Origin().lowSlope, n, 1e-12);
  EXPECT_NEAR(s.Origin().highSlope, n, 1e-12);
  for (const double f : {0.002, 0.01, 0.05, 0.3, 2.0, 10.0, 40.0}) {
    EXPECT_LT(RelativeError(s.Value(f), a * std::pow(f, n)), 1e-12) << f;
  }
  // Rising toward f = 0, the law is held flat from a decade below.
  EXPECT_DOUBLE_EQ(s.Origin().lowHold, 0.001);
  EXPECT_LT(RelativeError(s.Value(1e-5), a * std::pow(0.001, n)), 1e-12);
  EXPECT_LT(RelativeError(s.Value(0), a * std::pow(0.001, n)), 1e-12);
  // sigma^2 = 2 pi a integral of f^(n + 1): 2 pi a (f2^(n + 2) - f1^(n + 2)) / (n + 2).
  const auto meanSquare = [&](double f1, double f2) {
    return 2 * kPi * a * (std::pow(f2, n + 2) - std::pow(f1, n + 2)) / (n + 2);
  };
  EXPECT_LT(RelativeError(s.MeanSquare(0.1, 1), meanSquare(0.1, 1)), 1e-12);
  EXPECT_LT(RelativeError(s.MeanSquare(0.02, 30), meanSquare(0.02, 30)), 1e-12);
  // Below the hold the spectrum is a constant over a disc of radius 0.001.
  const double held = a * std::pow(0.001, n) * kPi * 0.001 * 0.001;
  EXPECT_LT(RelativeError(s.MeanSquare(0, 0.01), held + meanSquare(0.001, 0.01)), 1e-12);
  // The extensions alone: nothing inside the band, the rest as it was.
  const auto outside = s.Extensions();
  EXPECT_EQ(outside->Value(0.5), 0);
  EXPECT_EQ(outside->Value(20), s.Value(20));
  EXPECT_LT(RelativeError(outside->MeanSquare(0, 20), s.MeanSquare(0, 0.01) + s.MeanSquare(10, 20)), 1e-12);
  // A law that falls toward f = 0 goes on to it.
  const TabulatedSpectrum rising = SpectrumThrough(PowerLaw(1e-6, 1, {0.1, 1, 10}));
  EXPECT_EQ(rising.Origin().lowHold, 0);
  EXPECT_EQ(rising.Value(0), 0);
  EXPECT_LT(RelativeError(rising.Value(0.01), 1e-8), 1e-12);
}

TEST(TabulatedSpectrum, TheExtensionsFollowTheLastHalfDecadeOnly) {
  // Slope -1 up to 1, -3 above: the last half-decade (1 to 10 / sqrt(10)...
  // 10) lies on the -3 law, and so does the extension; at the low end the
  // half-decade from 0.01 lies on the -1 law.
  std::vector<SpectrumPoint> points = PowerLaw(1e-6, -1, {0.01, 0.1, 1});
  for (const double f : {3.0, 10.0}) points.push_back({f, 1e-6 * std::pow(f, -3)});
  const TabulatedSpectrum s = SpectrumThrough(points);
  EXPECT_NEAR(s.Origin().highSlope, -3, 1e-12);
  EXPECT_NEAR(s.Origin().lowSlope, -1, 1e-12);
  // Points spanning less than half a decade take the line through both ends.
  const TabulatedSpectrum narrow = SpectrumThrough({{1, 1}, {1.5, 0.5}, {2, 0.2}});
  EXPECT_NEAR(narrow.Origin().highSlope, std::log(0.2) / std::log(2.0), 1e-12);
  EXPECT_NEAR(narrow.Origin().lowSlope, std::log(0.2) / std::log(2.0), 1e-12);
}

TEST(TabulatedSpectrum, AKCorrelationSpectrumAtTwoHundredPointsIsItsClosedForm) {
  const TabulatedSpectrum s = SpectrumThrough(KCorrelationPoints(kA, kC));
  // Log-log lines miss the curve by at most h^2 / 8 times its curvature,
  // C / 2 at the knee, with h = ln(10) / 50: 4e-4.
  double worst = 0;
  for (const double f : LogSpaced(1e-3, 10, 3001)) worst = std::max(worst, RelativeError(s.Value(f), KCorrelation(kA, kC, f)));
  EXPECT_LT(worst, 4.2e-4);
  // The chords lie below the curve, which is concave in log-log, by about
  // two thirds of that on average.
  EXPECT_LT(RelativeError(s.MeanSquare(0.001, 10), KCorrelationMeanSquare(kA, kC, 0.001, 10)), 3e-4);
  EXPECT_LT(RelativeError(s.MeanSquare(0.05, 0.7), KCorrelationMeanSquare(kA, kC, 0.05, 0.7)), 3e-4);
}

TEST(TabulatedSpectrum, EveryPointThatCantBeTakenIsNamed) {
  struct Case {
    double f, psd, previous;
    const char* says;
  };
  const Case cases[] = {
      {0, 1, 0, "has no place on the log-log scale"},
      {-1, 1, 0, "has no place on the log-log scale"},
      {NAN, 1, 0, "is not a finite number"},
      {HUGE_VAL, 1, 0, "is not a finite number"},
      {0.5, 1, 0.5, "does not rise above the one before it"},
      {0.4, 1, 0.5, "does not rise above the one before it"},
      {1, 0, 0.5, "is not above 0"},
      {1, -1e-9, 0.5, "is not above 0"},
      {1, NAN, 0.5, "is not a finite number"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(SpectrumPointProblem(c.f, c.psd, c.previous).find(c.says), std::string::npos) << c.f << " " << c.psd;
  }
  EXPECT_EQ(SpectrumPointProblem(1, 1e-9, 0.5), "");
  EXPECT_NE(TooFewSpectrumPoints(2).find("at least 3"), std::string::npos);
  try {
    SpectrumThrough({{1, 1}, {2, 0.5}});
    ADD_FAILURE() << "two points taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("has 2 points"), std::string::npos) << e.what();
  }
  try {
    SpectrumThrough({{1, 1}, {2, 0.5}, {2, 0.4}});
    ADD_FAILURE() << "a repeated frequency taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("point 3: "), std::string::npos) << e.what();
  }
}

TEST(AbelTransform, APowerLawProfileGivesTheClosedFormSurfaceSpectrum) {
  // S1 = a f^n has, for every f, S2 = -(1/pi) a n integral of u^(n - 1) /
  // sqrt(u^2 - f^2) = -a n f^(n - 1) B((1 - n) / 2, 1 / 2) / (2 pi): here
  // every piece from f on is the same law, so the quadrature over each
  // piece (with its end at u = f) and the beta function above the points
  // are checked alone.
  const double a = 3e-6, n = -2.2;
  const TabulatedSpectrum surface = SurfaceFromProfile(SpectrumThrough(PowerLaw(a, n, LogSpaced(0.01, 10, 31))));
  const double beta = std::tgamma((1 - n) / 2) * std::sqrt(kPi) / std::tgamma(1 - n / 2);
  for (const double f : {0.01, 0.0137, 0.5, 3.3, 10.0, 50.0}) {
    EXPECT_LT(RelativeError(surface.Value(f), -a * n * std::pow(f, n - 1) * beta / (2 * kPi)), 1e-9) << f;
  }
  // Above the points the surface's law is one power lower.
  EXPECT_NEAR(surface.Pieces().back().slope, n - 1, 1e-12);
  // The forward transform of that surface spectrum gives the profile's back:
  // S1(f) = 2 integral of S2(u) u du / sqrt(u^2 - f^2).
  const TabulatedSpectrum exact = SpectrumThrough(PowerLaw(-a * n * beta / (2 * kPi), n - 1, LogSpaced(0.01, 10, 31)));
  for (const double f : {0.02, 1.0, 10.0, 30.0}) EXPECT_LT(RelativeError(ProfileSpectrumAt(exact, f), a * std::pow(f, n)), 1e-9) << f;
  // A surface spectrum falling off no faster than f^-1 has no profile spectrum.
  EXPECT_TRUE(std::isinf(ProfileSpectrumAt(SpectrumThrough(PowerLaw(1, -0.5, {1, 2, 3})), 1)));
}

TEST(AbelTransform, TheKCorrelationSurfaceAndProfileSpectraTurnIntoEachOther) {
  const double a2 = SurfaceAmplitude(kA, kC);
  // Inverse: from the log-log interpolant of the profile's. Its slope is a
  // chord's, first order in the step, and the transform weighs it most where
  // u is near f: a few 1e-3 at the knee at most, far less on the whole.
  const TabulatedSpectrum surface = SurfaceFromProfile(SpectrumThrough(KCorrelationPoints(kA, kC)));
  std::vector<double> errors;
  for (const double f : LogSpaced(1e-3, 10, 2001)) errors.push_back(RelativeError(surface.Value(f), KCorrelation(a2, kC + 1, f)));
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 1e-3);
  EXPECT_LT(errors.back(), 4e-3);
  EXPECT_LT(RelativeError(surface.MeanSquare(0.001, 10), KCorrelationMeanSquare(a2, kC + 1, 0.001, 10)), 1e-3);
  // Forward: from the log-log interpolant of the surface's.
  const TabulatedSpectrum given = SpectrumThrough(KCorrelationPoints(a2, kC + 1));
  double worst = 0;
  for (const double f : LogSpaced(1e-3, 10, 401)) worst = std::max(worst, RelativeError(ProfileSpectrumAt(given, f), KCorrelation(kA, kC, f)));
  EXPECT_LT(worst, 1e-3);
  // A one-sided spectrum is twice the two-sided one of the same surface.
  std::vector<SpectrumPoint> oneSided = KCorrelationPoints(2 * kA, kC);
  const auto fromOneSided = SurfaceSpectrumOf(oneSided, SpectrumForm::kOneSidedProfile);
  for (const double f : {0.001, 0.1, 5.0}) EXPECT_LT(RelativeError(fromOneSided->Value(f), surface.Value(f)), 1e-14) << f;
}

TEST(AbelTransform, AProfileNoIsotropicSurfaceHasIsRefused) {
  // Not falling off at the highest frequencies: the transform has no end.
  try {
    SurfaceFromProfile(SpectrumThrough(PowerLaw(1e-6, 0.5, {0.1, 1, 10})));
    ADD_FAILURE() << "a rising profile spectrum taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("does not fall off at its highest frequencies"), std::string::npos) << e.what();
  }
  // A step up by a hundred between two frequencies: just below it the
  // surface's spectrum would be negative.
  try {
    SurfaceFromProfile(SpectrumThrough({{0.1, 1e-8}, {0.5, 1e-8}, {0.55, 1e-6}, {1, 5e-7}, {10, 5e-10}}));
    ADD_FAILURE() << "a profile spectrum with a step up taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("rises so steeply"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tqln::tool
