#include "tools/tqln7316/import/FitUncertainty.h"

#include <cmath>

#include <Eigen/Eigenvalues>

namespace tqln::tool {
namespace {

// Eigenvalues of the scaled normal matrix (whose diagonal is 1) below this
// are directions the samples don't pin: about the square of a double's
// relative precision times the number of parameters' worth of slack.
constexpr double kSingularEigenvalue = 1e-12;
// A parameter takes part in such a direction when its component there is
// larger than this.
constexpr double kSharedDirection = 1e-3;

}  // namespace

std::vector<double> ParameterSigmas(const Eigen::MatrixXd& j, const Eigen::VectorXd& r) {
  const Eigen::Index n = j.rows(), p = j.cols();
  std::vector<double> sigma(static_cast<std::size_t>(p), NAN);
  // The parameters some residual depends on.
  std::vector<Eigen::Index> kept;
  for (Eigen::Index k = 0; k < p; ++k) {
    if (j.col(k).cwiseAbs().maxCoeff() > kUndeterminedColumn) kept.push_back(k);
  }
  const Eigen::Index m = static_cast<Eigen::Index>(kept.size());
  if (m == 0 || n <= m) return sigma;
  Eigen::MatrixXd used(n, m);
  for (Eigen::Index k = 0; k < m; ++k) used.col(k) = j.col(kept[static_cast<std::size_t>(k)]);
  // Scaled to unit columns, J^T J is a correlation matrix: its smallest
  // eigenvalue says how nearly two parameters trade for each other.
  const Eigen::VectorXd norms = used.colwise().norm();
  const Eigen::MatrixXd scaled = used * norms.cwiseInverse().asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> normal(scaled.transpose() * scaled);
  if (normal.info() != Eigen::Success) return sigma;
  // The inverse over the directions the samples pin; a parameter with a
  // share in a direction they don't is undetermined itself.
  const Eigen::VectorXd& lambda = normal.eigenvalues();
  const Eigen::MatrixXd& v = normal.eigenvectors();
  Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(m, m);
  std::vector<bool> pinned(static_cast<std::size_t>(m), true);
  for (Eigen::Index e = 0; e < m; ++e) {
    if (lambda[e] > kSingularEigenvalue) {
      inverse += v.col(e) * v.col(e).transpose() / lambda[e];
      continue;
    }
    for (Eigen::Index k = 0; k < m; ++k) {
      if (std::fabs(v(k, e)) > kSharedDirection) pinned[static_cast<std::size_t>(k)] = false;
    }
  }
  const double variance = r.squaredNorm() / static_cast<double>(n - m);
  for (Eigen::Index k = 0; k < m; ++k) {
    if (!pinned[static_cast<std::size_t>(k)]) continue;
    sigma[static_cast<std::size_t>(kept[static_cast<std::size_t>(k)])] = std::sqrt(variance * inverse(k, k)) / norms[k];
  }
  return sigma;
}

}  // namespace tqln::tool
