// A surface's power spectral density known at points rather than as a
// closed form: the two-dimensional isotropic PSD S2(f) (um^4, f in
// cycles/um), a power law between each two points (straight lines in
// log-log), and beyond the points a power law at each end. Rayleigh-Rice
// scatter from a measured surface takes it where the K-correlation model
// takes A / [1 + (B f)^2]^(C/2).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tqln::tool {

struct SpectrumPoint {
  double f = 0;    // spatial frequency, cycles/um
  double psd = 0;  // um^4 for a surface, um^3 for a profile
};

// One power law of a spectrum: psd = sRef (f / fRef)^slope from `from` on,
// up to the next piece's `from` (the last one has no end).
struct SpectrumPiece {
  double from = 0;
  double fRef = 1, sRef = 0, slope = 0;
  double At(double f) const;
};

// The fewest points a spectrum is taken from: two give a single power law,
// and no half-decade to extend it by at each end apart from the one line.
constexpr int kFewestSpectrumPoints = 3;

// Why a spectrum's point can't be taken, in words, or "" when it can: a
// frequency that is not a finite number above 0 (a log-log spectrum has no
// place for f = 0), above the previous point's (`previousF`, 0 for the
// first point), and a PSD that is a finite number above 0.
std::string SpectrumPointProblem(double f, double psd, double previousF);
// The sentence that refuses a spectrum of `points` points, fewer than kFewestSpectrumPoints.
std::string TooFewSpectrumPoints(std::size_t points);
// Throws std::invalid_argument, "point N: " and the problem, for the first
// point that can't be taken, or TooFewSpectrumPoints.
void CheckSpectrumPoints(const std::vector<SpectrumPoint>& points);

// What a spectrum was made from: its points over the band they span, and
// the power laws that extend them (for a profile's spectrum turned into the
// surface's, the profile's).
struct SpectrumOrigin {
  std::size_t points = 0;
  double bandLow = 0, bandHigh = 0;  // cycles/um
  double lowSlope = 0, highSlope = 0;
  double lowHold = 0;  // below it the low law is held flat; 0 where it is not
};

class TabulatedSpectrum {
 public:
  // `pieces` in order of `from`, the first from 0.
  TabulatedSpectrum(std::vector<SpectrumPiece> pieces, SpectrumOrigin origin);

  // S2(f), f >= 0.
  double Value(double f) const;
  const std::vector<SpectrumPiece>& Pieces() const { return pieces_; }
  const SpectrumOrigin& Origin() const { return origin_; }
  // The frequencies measured.
  double BandLow() const { return origin_.bandLow; }
  double BandHigh() const { return origin_.bandHigh; }
  // The integral of 2 pi f S2(f) over [f1, f2]: the squared band-limited
  // rms roughness, um^2; infinite where the power law above the band falls
  // off no faster than f^-2 and f2 is infinite.
  double MeanSquare(double f1, double f2) const;
  // The same spectrum measured over [low, high]: points beyond it are
  // another source's (a fit's), and count as extensions.
  TabulatedSpectrum MeasuredOver(double low, double high) const;
  // The same spectrum with nothing inside its band: the part the
  // extensions add, whose scatter says how much of a node's total
  // integrated scatter comes from outside the measured frequencies.
  std::shared_ptr<const TabulatedSpectrum> Extensions() const;

 private:
  std::vector<SpectrumPiece> pieces_;
  // Each piece's ln(from), ln(fRef) and ln(sRef): the search and the value
  // in logarithms, one log and one exp a value.
  std::vector<double> lnStarts_, lnRefs_, lnValues_;
  SpectrumOrigin origin_;
  bool extensionsOnly_ = false;
};

// A spectrum through the points (checked with SpectrumPointProblem, at least
// kFewestSpectrumPoints), log-log between them. Beyond them, the power law
// of the last half-decade at each end (the line through the end point and
// the interpolant half a decade inward, or the far end where the points
// span less): it continues the measurement's own trend. Where the low end's
// law rises toward f = 0 it is held flat from a decade below the lowest
// point, so that the specular direction keeps a finite BSDF.
TabulatedSpectrum SpectrumThrough(const std::vector<SpectrumPoint>& points);

// How far below the lowest point a rising low-end power law is held flat.
constexpr double kLowHoldDecades = 1.0;

}  // namespace tqln::tool
