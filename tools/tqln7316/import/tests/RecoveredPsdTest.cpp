// Rayleigh-Rice read backwards: a synthetic measurement of a K-correlation
// surface on aluminium (3 % noise, a hole at the specular beam) gives back
// its PSD within 3 % over each incidence's band (the median over the band)
// and its band-limited roughness within 2 % of the closed form, with the
// incidences agreeing; two surfaces passed off as one disagree. The
// K-correlation fit of the recovered PSD, and the honesty of its sigmas
// over 20 seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/PsdFit.h"
#include "tools/tqln7316/import/RecoveredPsd.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool {
namespace {

const double kPi = std::acos(-1.0);

ModelParameters Aluminium(double psdA) {
  ModelParameters p;
  p.kind = ModelKind::kKCorrelation;
  p.psdA = psdA;
  p.psdB = 10;
  p.psdC = 3;
  p.wavelength = 0.6328;
  p.materialQ = true;
  p.index = {1.37, 7.62};
  return p;
}

double Truth(const ModelParameters& p, double f) { return p.psdA / std::pow(1 + (p.psdB * f) * (p.psdB * f), p.psdC / 2); }

// sigma^2 over [f1, f2]: (pi A / B^2) (w2^(1 - C/2) - w1^(1 - C/2)) / (1 - C/2), w = 1 + (B f)^2.
double TrueSigma(const ModelParameters& p, double f1, double f2) {
  const auto w = [&](double f) { return 1 + (p.psdB * f) * (p.psdB * f); };
  const double e = 1 - p.psdC / 2;
  return std::sqrt(kPi * p.psdA / (p.psdB * p.psdB) * (std::pow(w(f2), e) - std::pow(w(f1), e)) / e);
}

// The import's functions of a synthetic measurement of the surface.
std::vector<IncidenceFunction> Measure(const ModelParameters& surface, const std::vector<double>& incidences,
                                       double thetaStep, double phiStep, std::uint64_t seed,
                                       std::vector<MeasuredIncidence>& measured) {
  SyntheticSettings s;
  s.surface.model = surface;
  for (const double t : incidences) s.incidences.push_back({t, 0});
  s.grid.thetaStep = thetaStep;
  s.grid.phiStep = phiStep;
  s.grid.thetaMax = 85;
  s.grid.hole = 0.5;
  s.noise = 0.03;
  s.seed = seed;
  measured = MakeSyntheticMeasurement(s);
  std::vector<IncidenceFunction> functions;
  for (const MeasuredIncidence& m : measured) functions.push_back(MakeIncidenceFunction(m, SurfaceSettings{}));
  return functions;
}

TEST(RecoveredPsd, AKCorrelationSurfaceIsRecoveredAtEveryIncidence) {
  const ModelParameters surface = Aluminium(1.6e-5);
  std::vector<MeasuredIncidence> measured;
  const std::vector<IncidenceFunction> functions = Measure(surface, {0, 10, 20, 30}, 1, 5, 7, measured);
  const std::vector<IncidencePsd> psd = RecoverPsd(functions, surface);
  ASSERT_EQ(psd.size(), 4u);
  for (const IncidencePsd& i : psd) {
    std::vector<double> errors;
    for (const SpectrumPoint& p : i.binned) errors.push_back(std::fabs(p.psd / Truth(surface, p.f) - 1));
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2], worst = errors.back();
    EXPECT_LT(median, 0.03) << i.thetaI << ", worst " << worst;
    // The band: from beyond the hole (0.5 degrees from the specular beam)
    // to the farthest sample, 85 degrees from the normal on the far side.
    const double ti = i.thetaI * kPi / 180;
    EXPECT_GT(i.fLow, std::sin(0.5 * kPi / 180) / surface.wavelength) << i.thetaI;
    EXPECT_NEAR(i.fHigh, (std::sin(85 * kPi / 180) + std::sin(ti)) / surface.wavelength, 0.01 * i.fHigh) << i.thetaI;
    EXPECT_NEAR(i.sigma, TrueSigma(surface, i.fLow, i.fHigh), 0.02 * i.sigma) << i.thetaI;
    EXPECT_LT(std::fabs(i.agreement), 0.03) << i.thetaI;
  }
  EXPECT_FALSE(WorstAgreement(psd).Disagrees());
  // Together, the bins span the widest band.
  const std::vector<SpectrumPoint> combined = CombinedPsd(psd);
  ASSERT_FALSE(combined.empty());
  EXPECT_LT(combined.front().f, psd[0].fLow * 1.2);
  EXPECT_GT(combined.back().f, psd[3].fHigh / 1.2);
}

TEST(RecoveredPsd, IncidencesOfTwoSurfacesDisagree) {
  // What particles, subsurface scatter or a noise floor do, in the extreme:
  // the incidences see surfaces half as rough again as each other.
  std::vector<MeasuredIncidence> a, b;
  std::vector<IncidenceFunction> functions = Measure(Aluminium(1.6e-5), {0}, 2, 10, 1, a);
  functions.push_back(Measure(Aluminium(2.4e-5), {20}, 2, 10, 2, b).front());
  const std::vector<IncidencePsd> psd = RecoverPsd(functions, Aluminium(1.6e-5));
  EXPECT_NEAR(psd[0].agreement, 1 / 1.5 - 1, 0.03);
  EXPECT_NEAR(psd[1].agreement, 0.5, 0.05);
  const PsdAgreement worst = WorstAgreement(psd);
  EXPECT_TRUE(worst.Disagrees());
  EXPECT_EQ(worst.incidence, 1);
}

TEST(RecoveredPsd, TheKCorrelationFitAndItsSigmasAreHonest) {
  const ModelParameters surface = Aluminium(1.6e-5);
  const double truth[3] = {surface.psdA, surface.psdB, surface.psdC};
  int within[3] = {0, 0, 0};
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    std::vector<MeasuredIncidence> measured;
    const std::vector<IncidencePsd> psd = RecoverPsd(Measure(surface, {0, 20}, 2, 10, seed, measured), surface);
    std::vector<PsdSample> samples;
    for (const IncidencePsd& i : psd) samples.insert(samples.end(), i.samples.begin(), i.samples.end());
    const PsdFitResult fit = FitKCorrelation(samples);
    ASSERT_TRUE(fit.ok) << fit.failure;
    ASSERT_EQ(fit.parameters.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      const FittedParameter& p = fit.parameters[static_cast<std::size_t>(k)];
      EXPECT_GT(p.sigma, 0) << p.name;
      if (std::fabs(p.value - truth[k]) <= 2 * p.sigma) ++within[k];
    }
    EXPECT_NEAR(fit.rmsLog, 0.03, 0.003);
  }
  for (int k = 0; k < 3; ++k) EXPECT_GE(within[k], 17) << "parameter " << k;
}

TEST(RecoveredPsd, TooFewSamplesAreNotFitted) {
  std::vector<PsdSample> few;
  for (int i = 1; i <= 5; ++i) few.push_back({0.1 * i, 1e-6});
  const PsdFitResult fit = FitKCorrelation(few);
  EXPECT_FALSE(fit.ok);
  EXPECT_NE(fit.failure.find("too few to fit"), std::string::npos) << fit.failure;
}

}  // namespace
}  // namespace tqln::tool
