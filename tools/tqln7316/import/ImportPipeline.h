// The whole import, in one place for the command and the Python package:
// the measurements read, each incidence judged (Verdict.h) on its samples
// and then on its fit, the 35 tables built from the measured surface, and
// per incidence what its figures can be trusted for and what the tables
// give it. A doubtful measurement is built only when the caller accepts
// it; otherwise the import stops at the stage that doubted it. The caller
// writes the set, traces it when it wants to, and presents the result; the
// import itself prints nothing.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/ReadRecord.h"
#include "tools/tqln7316/import/TracedIncidence.h"
#include "tools/tqln7316/import/PreparedIncidences.h"
#include "tools/tqln7316/import/Verdict.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// How the measurements are read, taken, fitted and built, as the command's
// options and the package's keywords give it.
struct ImportSettings {
  std::vector<std::string> files;  // the measurement files, in order
  std::string layout = "auto";     // auto, goniometer, columns or astm
  ReadOptions read;
  std::string signature;           // a file of the instrument's signature, or empty
  SurfaceSettings surface;         // its signature is the import's to set
  IncidenceChoices choices;
  bool acceptDoubtful = false;  // a doubtful measurement is built all the same
  unsigned threads = 1;
};

// One measured incidence as the import leaves it. The later stages (the
// fit, the trace) add what they find to it.
struct ImportedIncidence {
  const MeasuredIncidence* measured = nullptr;  // as read, in the result's measured
  // What was mapped and fitted, in the result's surface; null when the
  // import stopped before the fit.
  const IncidenceFunction* function = nullptr;
  IncidenceVerdict verdict;
  // How far to trust the fit and the figures: the lobe's full width at half
  // height, degrees; why the fit is degenerate (empty when it is not); the
  // bridgings' spread as a share of the TIS (NaN where not bridged both
  // ways); and what the figures should not be trusted for, a sentence each.
  double lobeWidthDeg = 0;
  std::vector<std::string> degenerate;
  double bridgingSpread = NAN;
  std::vector<std::string> warnings;
  double tablesTis = NAN;  // the scatter fraction the tables give it; NaN beyond the grid
  TracedFigures traced;    // the rays traced through the plug-in, when the caller traced them
};

// What an import found and built. Its parts point into each other (a fit
// into its measurement, an incidence into the surface), so it moves but is
// never copied.
struct ImportResult {
  ImportResult() = default;
  ImportResult(ImportResult&&) = default;
  ImportResult& operator=(ImportResult&&) = default;
  ImportResult(const ImportResult&) = delete;
  ImportResult& operator=(const ImportResult&) = delete;

  std::vector<MeasuredIncidence> measured;       // the incidences kept, as read
  std::vector<ReadRecord> records;               // what the reader understood of each file; none for samples given whole
  std::optional<InstrumentSignature> signature;  // from the signature's file, when one was given
  LeftOut left;                                  // incidences skipped, outliers dropped
  std::optional<MeasuredSurface> surface;        // the fitted incidences together
  std::vector<ImportedIncidence> incidences;     // in the order of measured
  std::vector<std::string> notes;                // how the incidences serve the nodes
  bool isotropic = true;                         // one incidence azimuth serves all
  std::vector<NodeTable> nodes;                  // the 35 tables and their figures, by position
  // Doubtful and not accepted: the import stopped, nothing built (no
  // surface when the samples were doubted, no nodes).
  bool stopped = false;

  bool Doubtful() const;
};

// Every reason of every doubtful incidence as a line of its own, naming its
// file and incidence: "m.txt: incidence (10, 0): energy: TIS 3.14 ...".
std::vector<std::string> DoubtLines(const ImportResult& result);

// Throws DoubtfulMeasurement when the import stopped for a doubt.
void RefuseDoubtful(const ImportResult& result);

// What the import tells its caller while it runs, each part optional: a
// stage of `total` steps begins, its workers counting the steps done in
// `done`, and ends; and once the measurements are read, fitted and judged
// sound (or accepted), before the tables are built (the longest stage),
// what the result holds so far.
struct ImportProgress {
  std::function<void(const char* stage, long long total, const std::atomic<long long>& done)> begin;
  std::function<void()> end;
  std::function<void(const ImportResult& fitted)> fitted;
};

// The files of `settings` read and imported. Throws InputError (a
// std::invalid_argument) for a file that can't be read or fitted, with the
// reader's advice; std::runtime_error when the tables can't be built. A
// doubtful measurement not accepted comes back stopped.
ImportResult ImportFiles(const ImportSettings& settings, const ImportProgress& progress = {});

// The same from incidences already read (`records` may be empty; then the
// verdict's advice can't name a file's columns), with the signature when
// one is given; settings.files and settings.signature are not read.
ImportResult ImportMeasured(std::vector<MeasuredIncidence> measured, std::vector<ReadRecord> records,
                            std::optional<InstrumentSignature> signature, const ImportSettings& settings,
                            const ImportProgress& progress = {});

}  // namespace tqln::tool
