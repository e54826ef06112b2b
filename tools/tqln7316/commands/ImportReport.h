// What an import reports for one measured incidence beside the printed
// summary: the stray-light picture (log BSDF against log |beta - beta0|)
// with the measured samples, the fit and the BSDF recovered from rays
// traced through the plug-in; an in-plane slice; the distance between the
// traced rays and the measurement's distribution; and the same as CSV, with
// a summary of every incidence.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "stats/Statistics.h"
#include "tools/tqln7316/tracing/ImportTrace.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/TracedIncidence.h"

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
  // The measured samples in the plane (IncidenceFunction::planeSamples, the
  // picture's measured curve) whose beta falls in the bin, and their mean
  // BSDF; NaN when the bin has none.
  std::vector<long long> samples;
  std::vector<double> measured;
};

constexpr double kPlaneStrip = 0.005;

// `traced` may be null (an incidence beyond the grid); `tis` is the scatter
// fraction the traced rays stand for.
RadialCurve MakeRadialCurve(const IncidenceFunction& f, const TracedRays* traced, double tis);
PlaneSlice MakePlaneSlice(const IncidenceFunction& f, const TracedRays* traced, double tis);

// The picture of one incidence: the stray-light panel and the plane of
// incidence; `rays` is 0 when none were traced.
Figure IncidencePicture(const IncidenceFunction& f, const RadialCurve& radial, const PlaneSlice& slice, long long rays);

// The format of the report's pictures: `asked` (png or svg), or when empty
// PNG where the build draws PNG (`pngAvailable`) and SVG elsewhere. Throws
// std::invalid_argument when the build can't draw the format asked for.
PictureFormat ReportPictureFormat(const std::string& asked, bool pngAvailable);

// The stem the files of an incidence are named with.
std::string IncidenceStem(const IncidenceFunction& f);

// What an import writes in its --report folder: each incidence's picture
// and two CSV files, a line an incidence in summary.csv, every node's
// figures in nodes.csv, and in report.txt the text the import says (with or
// without --json, which leaves the standard output to the document). All
// or nothing: every file is opened under a
// temporary name before anything is replaced (in the folder, or in the
// nearest folder above it while it isn't there), and at the end the folder
// is made and all are renamed into it together. Nothing at all without a
// folder.
class ImportReportFiles {
 public:
  // Checks the folder `dir` (empty: no report) before any work. Throws
  // std::invalid_argument when it is or lies in the ZEV folder of the table
  // root `tableRoot`; std::runtime_error when it lies among other tables, is
  // a file or lies in one, or can't take files.
  ImportReportFiles(const std::string& dir, PictureFormat format, const std::string& tableRoot);
  ImportReportFiles(const ImportReportFiles&) = delete;
  ImportReportFiles& operator=(const ImportReportFiles&) = delete;

  // Opens each incidence's files beside their places; throws
  // std::runtime_error when one can't be.
  void Open(const std::vector<IncidenceFunction>& incidences);
  // The incidence's files and its line of the summary; `tablesTis` is the
  // scatter fraction the tables give it.
  void Add(const IncidenceFunction& f, const IncidenceTrace& trace, double tablesTis);
  // nodes.csv, report.txt (`text`), every file into its place, and where
  // the report is, said on `out`.
  void Commit(const std::string& nodesCsv, const std::string& text, std::ostream& out);

 private:
  struct IncidenceFiles {
    OutputFile *picture, *radial, *plane;
  };
  OutputFile& OpenFile(const std::string& name);
  // `what` done, or the report's sentence with the reason it failed.
  void Writing(const std::function<void()>& what) const;

  std::string dir_;
  PictureFormat format_;
  std::filesystem::path staging_;  // where the files wait: the folder, or the nearest above it
  std::list<OutputFile> files_;  // a list: each holds an open file, and stays where it was made
  OutputFile* summary_ = nullptr;
  OutputFile* nodes_ = nullptr;
  OutputFile* text_ = nullptr;
  std::map<const IncidenceFunction*, IncidenceFiles> incidences_;
};

}  // namespace tqln::tool
