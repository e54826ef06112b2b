#include "tools/tqln7316/synthesis/TabulatedSpectrum.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

constexpr double kTwoPi = 2 * kPi;
// Half a decade of spatial frequency, as a ratio.
const double kHalfDecade = std::sqrt(10.0);

// The slope of the line in log-log through (fa, sa) and (fb, sb).
double LogSlope(double fa, double sa, double fb, double sb) { return std::log(sb / sa) / std::log(fb / fa); }

// The integral of x^(m - 1) over [x1, x2], x1 >= 0: (x2^m - x1^m) / m, with
// its limit ln(x2 / x1) as m goes to 0, written so that neither end loses
// digits when m L is small.
double PowerIntegral(double m, double x1, double x2) {
  if (!(x2 > x1)) return 0;
  if (x1 == 0) return m > 0 ? std::pow(x2, m) / m : HUGE_VAL;
  if (std::isinf(x2)) return m < 0 ? -std::pow(x1, m) / m : HUGE_VAL;
  const double l = std::log(x2 / x1), ml = m * l;
  return std::pow(x1, m) * (ml == 0 ? l : std::expm1(ml) / m);
}

}  // namespace

double SpectrumPiece::At(double f) const { return sRef * std::pow(f / fRef, slope); }

std::string SpectrumPointProblem(double f, double psd, double previousF) {
  if (!std::isfinite(f)) return fmt::format("the spatial frequency {} is not a finite number", f);
  if (!(f > 0)) {
    return fmt::format("the spatial frequency {:g} has no place on the log-log scale the PSD is interpolated on: give "
                       "frequencies above 0 (leave out a row at f = 0)",
                       f);
  }
  if (!(f > previousF)) {
    return fmt::format("the spatial frequency {:g} does not rise above the one before it, {:g}: give the frequencies "
                       "in increasing order, each once",
                       f, previousF);
  }
  if (!std::isfinite(psd)) return fmt::format("the PSD {} is not a finite number", psd);
  if (!(psd > 0)) {
    return fmt::format("the PSD {:g} is not above 0: a power spectral density is positive, and its logarithm is what "
                       "is interpolated",
                       psd);
  }
  return {};
}

std::string TooFewSpectrumPoints(std::size_t points) {
  return fmt::format("the PSD has {} point{}; it takes at least {}, to interpolate and to extend at both ends", points,
                     points == 1 ? "" : "s", kFewestSpectrumPoints);
}

TabulatedSpectrum::TabulatedSpectrum(std::vector<SpectrumPiece> pieces, SpectrumOrigin origin)
    : pieces_(std::move(pieces)), origin_(origin) {
  if (pieces_.empty() || pieces_.front().from != 0) {
    throw std::invalid_argument("a tabulated spectrum's pieces must start at f = 0");
  }
  for (const SpectrumPiece& p : pieces_) {
    lnStarts_.push_back(std::log(p.from));  // -infinity for the first
    lnRefs_.push_back(std::log(p.fRef));
    lnValues_.push_back(std::log(p.sRef));
  }
}

double TabulatedSpectrum::Value(double f) const {
  if (extensionsOnly_ && f >= origin_.bandLow && f <= origin_.bandHigh) return 0;
  if (!(f > 0)) return pieces_.front().At(0);
  const double lnF = std::log(f);
  // The last piece that starts at or before f.
  const auto after = std::upper_bound(lnStarts_.begin(), lnStarts_.end(), lnF);
  const std::size_t i = after == lnStarts_.begin() ? 0 : static_cast<std::size_t>(after - lnStarts_.begin()) - 1;
  return std::exp(lnValues_[i] + pieces_[i].slope * (lnF - lnRefs_[i]));
}

double TabulatedSpectrum::MeanSquare(double f1, double f2) const {
  // On a piece, 2 pi f S2 = 2 pi sRef fRef^2 x^(slope + 1) with x = f / fRef.
  double sum = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const SpectrumPiece& p = pieces_[i];
    double lo = std::max(f1, p.from), hi = std::min(f2, i + 1 < pieces_.size() ? pieces_[i + 1].from : HUGE_VAL);
    if (extensionsOnly_) {
      // Only the parts outside the band count: below it and above it.
      const double below = PowerIntegral(p.slope + 2, lo / p.fRef, std::min(hi, origin_.bandLow) / p.fRef);
      const double above = PowerIntegral(p.slope + 2, std::max(lo, origin_.bandHigh) / p.fRef, hi / p.fRef);
      sum += kTwoPi * p.sRef * p.fRef * p.fRef * (below + above);
      continue;
    }
    if (!(hi > lo)) continue;
    sum += kTwoPi * p.sRef * p.fRef * p.fRef * PowerIntegral(p.slope + 2, lo / p.fRef, hi / p.fRef);
  }
  return sum;
}

TabulatedSpectrum TabulatedSpectrum::MeasuredOver(double low, double high) const {
  TabulatedSpectrum measured = *this;
  measured.origin_.bandLow = low;
  measured.origin_.bandHigh = high;
  return measured;
}

std::shared_ptr<const TabulatedSpectrum> TabulatedSpectrum::Extensions() const {
  auto outside = std::make_shared<TabulatedSpectrum>(*this);
  outside->extensionsOnly_ = true;
  return outside;
}

void CheckSpectrumPoints(const std::vector<SpectrumPoint>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string problem = SpectrumPointProblem(points[i].f, points[i].psd, i == 0 ? 0.0 : points[i - 1].f);
    if (!problem.empty()) throw std::invalid_argument(fmt::format("point {}: {}", i + 1, problem));
  }
  if (points.size() < static_cast<std::size_t>(kFewestSpectrumPoints)) {
    throw std::invalid_argument(TooFewSpectrumPoints(points.size()));
  }
}

TabulatedSpectrum SpectrumThrough(const std::vector<SpectrumPoint>& points) {
  CheckSpectrumPoints(points);
  // The log-log line between each two points.
  std::vector<SpectrumPiece> inner;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const SpectrumPoint& a = points[i];
    const SpectrumPoint& b = points[i + 1];
    inner.push_back({a.f, a.f, a.psd, LogSlope(a.f, a.psd, b.f, b.psd)});
  }
  inner.front().from = 0;  // for the search below, within the band
  const TabulatedSpectrum band(inner, {});
  const SpectrumPoint& first = points.front();
  const SpectrumPoint& last = points.back();
  // The half-decade inward from each end, or the whole span where it is
  // shorter.
  const double lowInner = std::min(first.f * kHalfDecade, last.f);
  const double highInner = std::max(last.f / kHalfDecade, first.f);
  SpectrumOrigin origin;
  origin.points = points.size();
  origin.bandLow = first.f;
  origin.bandHigh = last.f;
  origin.lowSlope = LogSlope(first.f, first.psd, lowInner, band.Value(lowInner));
  origin.highSlope = LogSlope(highInner, band.Value(highInner), last.f, last.psd);
  std::vector<SpectrumPiece> pieces;
  const SpectrumPiece low{0, first.f, first.psd, origin.lowSlope};
  if (origin.lowSlope < 0) {
    // Rising toward f = 0 the law would give the specular direction an
    // infinite BSDF: it is held at its value a decade below.
    origin.lowHold = first.f * std::pow(10.0, -kLowHoldDecades);
    pieces.push_back({0, origin.lowHold, low.At(origin.lowHold), 0});
    pieces.push_back({origin.lowHold, first.f, first.psd, origin.lowSlope});
  } else {
    pieces.push_back(low);
  }
  inner.front().from = first.f;
  pieces.insert(pieces.end(), inner.begin(), inner.end());
  pieces.push_back({last.f, last.f, last.psd, origin.highSlope});
  return TabulatedSpectrum(std::move(pieces), origin);
}

}  // namespace tqln::tool
