// Measured scatter as the readers hand it on: one record per measured
// incidence, its samples converted to BSDF in 1/sr, each with the line it
// came from, and what was skipped, counted by reason.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scatter/ScatterFrame.h"

namespace tqln::tool {

// One scattered direction and its value. Angles in degrees in the sample's
// frame: theta from the surface normal (above 90 the back side), phi counter
// clockwise seen from the front.
struct ScatterSample {
  double thetaS = 0, phiS = 0;
  double bsdf = 0;  // 1/sr
  long long line = 0;
};

struct MeasuredIncidence {
  std::string file;
  std::string sampleName;
  // Direction from the sample to the source, degrees; the specular
  // reflection lies at (thetaI, phiI + 180).
  double thetaI = 0, phiI = 0;
  std::vector<ScatterSample> samples;
  long long rows = 0;                        // the file's rows of this incidence, each a sample or skipped
  std::map<std::string, long long> skipped;  // reason -> lines
  std::vector<std::string> notes;            // what the reader assumed, for the report
  // The file gives signed polar angles in the plane of incidence and no
  // azimuths: what is said of a side is said in its signs.
  bool signedInPlane = false;

  long long SkippedCount() const {
    long long n = 0;
    for (const auto& [reason, count] : skipped) n += count;
    return n;
  }
};

// The quantity a file's values hold, and its conversion to BSDF.
enum class ValueKind {
  kBsdf,               // BRDF, BTDF or BSDF: 1/sr as they are
  kDsf,                // BSDF times |cos theta_s|
  kReflectanceFactor,  // pi times BRDF
};

// A file that can't be read as asked, or whose data can't be trusted: the
// message names the file and, where there is one, the line. It is an error
// of the input, as a refused argument is (the command exits 2, nothing
// written). What the reason quotes of the file (a column's name, a line)
// may hold control characters: the message holds them escaped, so that it
// prints as the text it is.
class InputError : public std::invalid_argument {
 public:
  InputError(const std::string& file, long long line, const std::string& reason);

 protected:
  // A message of several lines, each made printable by the caller.
  explicit InputError(const std::string& message) : std::invalid_argument(message) {}
};

// The incidence tolerance the readers use unless told otherwise: rows whose
// incidences agree within it are one incidence (radians written with 15
// digits come back a few 1e-15 degrees off).
constexpr double kIncidenceTolerance = 1e-6;  // degrees
// The tolerances an option may ask for: from far below any instrument's
// resolution to half the spacing of the incidence nodes, so that no two
// nodes ever merge.
constexpr double kMinIncidenceTolerance = 1e-9;  // degrees
constexpr double kMaxIncidenceTolerance = 2.5;   // degrees

// What the readers share: whether a value that can't be used stops the read,
// and how each file's values are checked and converted.
struct ReadOptions {
  bool strict = false;  // NaN and negative values refused instead of skipped
  // Columns: the header's names of theta_i, phi_i, theta_s, phi_s and the value.
  std::vector<std::string> columns;
  std::vector<std::string> select;  // COLUMN=VALUE, each a row must match
  std::string angles;               // "deg" or "rad"; empty: the layout's own default
  std::string value;                // brdf, btdf, bsdf, dsf, reflectance-factor; empty: from the column name
  std::string polarisation;         // "s" or "p" for files with only polarised channels
  std::string valueColumn;          // the value column among several (one per wavelength, say)
  bool eachValueColumn = false;     // every value column read as a measurement of its own
  bool averageDuplicates = false;   // rows at the same angles whose values conflict are averaged, not refused
  double incidenceTolerance = kIncidenceTolerance;  // degrees
  // Column files: the lines above the header, skipped; -1 finds the lines
  // of metadata an instrument writes above the header and skips them.
  long long skipRows = -1;
  // The incidence (theta_i, phi_i), degrees, of a file of one incidence
  // that names none: no theta_i and phi_i columns, no #intheta and #inphi.
  std::optional<std::pair<double, double>> incidence;
};

// How a value is put into 1/sr: the quantity, and the factor its unit or a
// calibration asks for (0.01 for percent).
struct ValueConversion {
  ValueKind kind = ValueKind::kBsdf;
  double factor = 1;
};

// Converts one value to BSDF and files it as a sample, or counts it as
// skipped with its reason (or refuses it with `strict`).
void AddSample(MeasuredIncidence& incidence, ValueConversion conversion, double thetaS, double phiS, double value,
               long long line, bool strict);

// Degrees folded into [0, 360).
double WrapDegrees(double deg);

// The unit vector of (theta, phi) in degrees, in the sample's frame.
Direction SampleDirection(double thetaDeg, double phiDeg);

}  // namespace tqln::tool
