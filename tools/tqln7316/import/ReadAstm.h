// The ASTM E1392 keyword layout: keyword lines (NUM_POINTS n, VARS theta_i,
// phi_i,theta_s,phi_s,<channels>, MEAS_NAME BRDF, and others kept as they
// are), then comma-separated rows, angles in radians. A thin layer over the
// column reader, which does the rest. A VARS line one name short of the rows
// (an instrument that leaves phi_s unnamed) is read when the names show
// which angle is missing.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// One measurement for the value column read, or one for each with
// `eachValueColumn`.
std::vector<MeasurementRead> ReadAstmFile(std::istream& in, const std::string& name, const ReadOptions& options);

std::vector<MeasuredIncidence> ReadAstm(std::istream& in, const std::string& name, const ReadOptions& options);

// Whether the text looks like the keyword layout: a VARS or NUM_POINTS line.
bool LooksLikeAstm(const std::string& head);

// The largest NUM_POINTS taken: more rows than a file within the size limit holds.
constexpr long long kMaxAstmPoints = 1000000000;

}  // namespace tqln::tool
