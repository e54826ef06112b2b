// One measurement file of any layout the tool reads, by name or by a look
// at its text.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// "auto", "goniometer", "columns" or "astm".
std::vector<MeasuredIncidence> ReadMeasurementFile(const std::string& path, const std::string& layout,
                                                   const ReadOptions& options);

}  // namespace tqln::tool
