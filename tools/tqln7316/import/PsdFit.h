// The K-correlation spectrum that fits a recovered PSD: A / [1 + (B f)^2]^(C/2)
// by least squares in log PSD over every sample (Levenberg-Marquardt from
// Eigen, as the lobe fit), with each parameter's one-sigma uncertainty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/tqln7316/import/FitUncertainty.h"
#include "tools/tqln7316/import/RecoveredPsd.h"

namespace tqln::tool {

struct PsdFitResult {
  bool ok = false;
  std::string failure;  // why, when not ok
  double a = 0, b = 0, c = 0;  // um^4, um, the exponent
  // A, B and C with their uncertainties and make-tables' options.
  std::vector<FittedParameter> parameters;
  double rmsLog = 0;  // rms of ln(fit) - ln(recovered)
  int samples = 0;
};

PsdFitResult FitKCorrelation(const std::vector<PsdSample>& samples);

// The fitted spectrum at f.
double FittedPsd(const PsdFitResult& fit, double f);

// A spectrum measured at `measured`'s points (by frequency) and extended
// beyond them by the fit: below, down to a thousandth of the lowest point,
// where K-correlation flattens as measured spectra do and the power law of
// the measurement's last half-decade would keep rising; above, up to `top`.
// Its band is the measured points': what lies beyond is the fit's.
std::shared_ptr<const TabulatedSpectrum> ExtendedByFit(const std::vector<SpectrumPoint>& measured,
                                                       const PsdFitResult& fit, double top);

}  // namespace tqln::tool
