// The verdict on a measurement: each incidence judged on what it must
// satisfy to be what its file says it is, before it becomes tables. Five
// checks, each in a file of its own: the geometry (the specular peak where
// the incidence puts it, a second peak named), the energy (a passive TIS,
// the values read as the quantity they hold, the TIS across incidences),
// the units (a stated unit against the data), the fit (against the
// samples' own noise, its degenerate limits, the light it supplies) and the
// coverage (what the data, their mirror image and the fit give, said). An
// incidence with no reason is trusted; one with reasons is doubtful, each
// reason with its numbers and what to do.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// The checks that give reasons; the coverage's findings are notes.
enum class VerdictCheck { kGeometry, kEnergy, kUnits, kFit };

// "geometry", "energy", "units", "fit".
const char* CheckName(VerdictCheck check);

// A reason to doubt an incidence: what the figures show, with their
// numbers, and what to do, each a phrase without a final stop; the figures
// it rests on by name, for the JSON documents.
struct VerdictReason {
  VerdictCheck check = VerdictCheck::kGeometry;
  std::string finding;
  std::string action;
  std::vector<std::pair<std::string, double>> figures;

  // "energy: <finding>; <action>".
  std::string Line() const;
};

struct IncidenceVerdict {
  std::vector<VerdictReason> reasons;  // none: trusted
  // What the checks found and kept, a sentence each without a final stop:
  // a retro-reflection peak or a diffraction order named, a half mirrored.
  std::vector<std::string> notes;

  bool Trusted() const { return reasons.empty(); }
};

// The record of the file `file` among `records`, or null (samples given
// whole have none).
const ReadRecord* RecordOf(const std::vector<ReadRecord>& records, const std::string& file);
// The column of a record that holds `role` (theta_s, value, ...), or null.
const ColumnRecord* ColumnOf(const ReadRecord* record, const std::string& role);

// A measurement whose verdict is doubtful, refused: the message says each
// reason on a line of its own, what to do, and the option that writes the
// set anyway.
class DoubtfulMeasurement : public InputError {
 public:
  explicit DoubtfulMeasurement(const std::vector<std::string>& reasons);
};

// The lines that open and close the refusal.
constexpr char kDoubtfulOpening[] = "the measurement is doubtful, and nothing was written:";
constexpr char kDoubtfulClosing[] =
    "Do what each line says, or give --accept-doubtful to write the set anyway, with these reasons in its manifest.";

}  // namespace tqln::tool
