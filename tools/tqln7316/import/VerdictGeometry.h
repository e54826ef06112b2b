// The geometry check: where the incidence puts the specular direction
// (reflected: theta_s = theta_i, phi_s = phi_i + 180; transmitted: straight
// through) a glossy measurement must peak, within a few sampling steps of
// it beyond the instrument's core. A peak elsewhere is said where it lies
// and what puts it there, worked out from the incidence: toward phi_i (the
// file gives phi_i toward the detector, or in-plane data signed the other
// way), at the normal (theta_s measured from the specular ray), at the
// incidence's angle in radians (radians read as degrees), or nowhere an
// incidence predicts (columns in another order than the header names). A
// second peak beside a specular one where it must be is named and kept: a
// retro-reflection peak toward the source, a diffraction order. Matte and
// flat measurements have no clear peak to place. Lone samples nothing
// explains, and incidences too sparse to fit, are doubted here too.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

// A clear peak stands this many times above the median sample: a
// diffuser's largest sample lies anywhere.
constexpr double kPeakContrast = 10.0;
// Fewer samples than this on the measured side give no median to stand above.
constexpr std::size_t kFewestPeakSamples = 8;
// A peak lies where a direction predicts it within this many sampling steps
// beyond the sample nearest that direction (the edge of the instrument's
// core), the core counted up to kLargestCoreDeg.
constexpr double kPeakSteps = 3.0;
constexpr double kLargestCoreDeg = 5.0;
// A second peak toward the source stands this many times above the median
// of the samples as far from the specular direction: above the lobe's wing.
constexpr double kPeakRise = 3.0;

// How the incidences were read, for the advice.
struct GeometryContext {
  MeasuredSide side = MeasuredSide::kReflect;
  bool turned = false;                // --azimuth-convention detector was given
  const ReadRecord* record = nullptr;  // of the incidence's file; null for samples given whole
};

// Adds to `verdict` where the incidence's peak lies and what it means;
// `lone` are its lone samples (left out of the peak's search).
void JudgeGeometry(const MeasuredIncidence& m, const std::vector<LoneSample>& lone, const GeometryContext& context,
                   IncidenceVerdict& verdict);

// Adds the lone samples nothing explains as a reason, and those a
// diffraction order explains as notes.
void JudgeLoneSamples(const MeasuredIncidence& m, const std::vector<LoneSample>& lone, IncidenceVerdict& verdict);

// Adds a reason when the incidence holds too few samples on its side to be
// fitted: none there, or fewer than kMinFitPoints. `measured` are all the
// incidences, of whose file the advice counts the incidences and samples.
void JudgeSampleCount(const MeasuredIncidence& m, const std::vector<MeasuredIncidence>& measured,
                      const GeometryContext& context, IncidenceVerdict& verdict);

}  // namespace tqln::tool
