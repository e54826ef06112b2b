// One measurement file of any layout the tool reads, by name or by a look
// at its first part. The file is read as a stream: memory grows with the
// samples kept, not with the text.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// A measurement file opened for reading, once it is known to be a regular
// file within the readers' size; otherwise an InputError that says why.
std::ifstream OpenMeasurementFile(const std::string& path);

// `layout`: "auto", "goniometer", "columns" or "astm". One measurement: a
// file with several value columns needs ReadOptions::valueColumn.
MeasurementRead ReadMeasurement(const std::string& path, const std::string& layout, const ReadOptions& options);

// One measurement for each value column of the file (one per wavelength,
// say), each with its own record naming the column; for a goniometer file
// the one it holds.
std::vector<MeasurementRead> ReadMeasurementPerValueColumn(const std::string& path, const std::string& layout,
                                                           ReadOptions options);

// The incidences of ReadMeasurement.
std::vector<MeasuredIncidence> ReadMeasurementFile(const std::string& path, const std::string& layout,
                                                   const ReadOptions& options);

}  // namespace tqln::tool
