/*
 * Stops the import at the first incidence whose TIS is above the passive limit, and picks the
 * message by how the file's value column was read.
 */
#include "tools/tqln7316/import/PassiveScatter.h"

#include <fmt/format.h>

#include "tools/tqln7316/import/TextFields.h"

namespace tqln::tool {
namespace {

// Whether the column's name says its values are BSDF times cos theta_s
// ("BRDFcos", "BRDF*cos", "cosine-corrected").
bool NamesCosine(const std::string& column) { return Lower(column).find("cos") != std::string::npos; }

}  // namespace

void RefuseTisAboveOne(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records) {
  for (const IncidenceFunction& f : incidences) {
    // The margin decides, not 1 itself: a TIS of 1.05 passes, 1.3 is refused.
    if (!(f.tis > kMaxPassiveTis)) continue;
    const MeasuredIncidence& m = *f.source;
    // Stays null when no record carries the file's name; the general message below then serves.
    const ReadRecord* record = nullptr;
    for (const ReadRecord& r : records) {
      if (r.file == m.file) record = &r;
    }
    const std::string what = fmt::format("incidence ({:g}, {:g}): TIS {:.5g} measured, more than a passive surface "
                                         "scatters (at most 1)",
                                         f.thetaI, f.phiI, f.tis);
    // A column already read as dsf has had its cosine accounted for, so advising --value dsf would
    // not help there.
    if (record != nullptr && record->quantity != "dsf" && NamesCosine(record->valueColumn)) {
      throw InputError(m.file, 0,
                       fmt::format("{}: the column \"{}\" names BSDF times cos theta_s, read as {}; give --value dsf, "
                                   "not {}",
                                   what, record->valueColumn, record->quantity, record->quantity));
    }
    throw InputError(m.file, 0,
                     what + ": the values may be BSDF times cos theta_s (give --value dsf), in percent, or in another unit "
                            "than 1/sr: give them as BSDF in 1/sr");
  }
}

}  // namespace tqln::tool
