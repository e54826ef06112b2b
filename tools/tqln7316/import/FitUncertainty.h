// How well a least-squares fit pins its parameters: their covariance at the
// solution, (J^T J)^-1 scaled by the residuals' variance, the sum of squared
// residuals over the samples less the parameters. The one-sigma
// uncertainties hold for residuals that are independent, of one variance
// and small enough for the model to be linear over the uncertainty, as a
// measurement's noise in log BSDF is.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

namespace tqln::tool {

// A fitted parameter as the import reports it, with the make-tables
// option that takes it.
struct FittedParameter {
  std::string name;    // as the report names it: b0, l, s, floor, ...
  std::string option;  // make-tables' option: --b0, --l, ...
  double value = 0;
  double sigma = 0;  // one standard deviation; NaN where the samples do not determine the parameter
};

// A parameter whose column of the Jacobian changes no residual by more than
// this is not determined by the samples (a floor far below every one).
constexpr double kUndeterminedColumn = 1e-6;

// One standard deviation of each parameter x[k] of a fit with Jacobian
// `jacobian` (residuals by parameters) and residuals `residuals` at the
// solution: NaN for a parameter the samples leave undetermined (its column
// below kUndeterminedColumn, or a direction of J^T J the others' columns
// can't tell from it), and for every one when there are no more samples
// than parameters.
std::vector<double> ParameterSigmas(const Eigen::MatrixXd& jacobian, const Eigen::VectorXd& residuals);

}  // namespace tqln::tool
