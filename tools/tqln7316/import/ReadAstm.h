// The ASTM E1392 keyword layout: keyword lines (NUM_POINTS n, VARS theta_i,
// phi_i,theta_s,phi_s,<channels>, and others kept as they are), then
// comma-separated rows, angles in radians. A thin layer over the column
// reader, which does the rest.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

std::vector<MeasuredIncidence> ReadAstm(std::istream& in, const std::string& name, const ReadOptions& options);

// Whether the text looks like the keyword layout: a VARS or NUM_POINTS line.
bool LooksLikeAstm(const std::string& head);

}  // namespace tqln::tool
