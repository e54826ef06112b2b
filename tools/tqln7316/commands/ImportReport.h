// What an import reports for one measured incidence beside the printed
// summary: the stray-light picture (log BSDF against log |beta - beta0|)
// with the measured samples, the fit and the BSDF recovered from rays
// traced through the plug-in; an in-plane slice; the distance between the
// traced rays and the measurement's distribution; and the same as CSV, with
// a summary of every incidence.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "stats/Statistics.h"
#include "tools/tqln7316/analysis/ImportTrace.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {

// Area in beta of the part of the disc of radius r about b0 that lies in
// the unit disc: the projected solid angle of the directions within r of
// the specular point.
double DiscAreaInside(double b0, double r);

// BSDF against rho = |beta - beta0| in bins.
struct RadialCurve {
  std::vector<double> lo, hi;        // bin edges in rho
  std::vector<long long> samples;    // measured samples in the bin
  std::vector<double> median, low, high;  // their median and 10 % and 90 % values; NaN when none
  std::vector<double> fit;           // the fit at the bin's geometric centre
  std::vector<long long> rays;       // traced rays in the bin
  std::vector<double> traced;        // tis * rays / (N * area); NaN when the bin has no area or no rays
};

// The plane of incidence: BSDF against beta along it, in a strip of
// +-kPlaneStrip across it.
struct PlaneSlice {
  std::vector<double> lo, hi;
  std::vector<double> fit;
  std::vector<long long> rays;
  std::vector<double> traced;
};

constexpr double kPlaneStrip = 0.005;

// `traced` may be null (an incidence beyond the grid); `tis` is the scatter
// fraction the traced rays stand for.
RadialCurve MakeRadialCurve(const IncidenceFunction& f, const TracedRays* traced, double tis);
PlaneSlice MakePlaneSlice(const IncidenceFunction& f, const TracedRays* traced, double tis);

// The distribution of scatter angles about the passed ray that the
// measurement gives (data and fit) over the hemisphere, as a CDF.
class MeasuredAngleCdf {
 public:
  explicit MeasuredAngleCdf(const IncidenceFunction& f);
  double operator()(double thetaDeg) const;

 private:
  std::vector<double> theta_, cdf_;
};

// The KS distance of the traced rays' scatter angles from it.
stats::KolmogorovSmirnovResult TracedDistance(const IncidenceFunction& f, const TracedRays& traced);

// incidence_THETA_PHI.png and its two CSV files in `dir`; throws
// std::runtime_error with the reason when they can't be written.
void WriteIncidenceReport(const std::string& dir, const IncidenceFunction& f, const RadialCurve& radial,
                          const PlaneSlice& slice, long long rays);

// The stem the files of an incidence are named with.
std::string IncidenceStem(const IncidenceFunction& f);

// The rays of one incidence traced through the plug-in, when they were (an
// incidence on the grid, --rays above 0), and their distance from the
// measurement.
struct IncidenceTrace {
  bool traced = false;
  TracedRays rays;
  stats::KolmogorovSmirnovResult ks;
};

// What an import writes in its --report folder: each incidence's files, a
// line an incidence in summary.csv, every node's figures in nodes.csv.
// Nothing at all without a folder.
class ImportReportFiles {
 public:
  // Makes the folder `dir` (empty: no report); throws std::runtime_error when
  // it lies among tables or can't be made.
  explicit ImportReportFiles(const std::string& dir);
  // summary.csv, with its header.
  void StartSummary();
  // The incidence's files and its line of the summary; `tablesTis` is the
  // scatter fraction the tables give it.
  void Add(const IncidenceFunction& f, const IncidenceTrace& trace, double tablesTis);
  // nodes.csv, and where the report is.
  void Finish(const std::string& nodesCsv, std::ostream& out);

 private:
  std::string dir_;
  std::ofstream summary_;
};

}  // namespace tqln::tool
