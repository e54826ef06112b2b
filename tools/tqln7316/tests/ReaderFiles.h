// Measurement text written to a file of its own and read as the importer
// reads it, for the reader tests.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool::test {

// Writes `text` as the file `name` in `dir` and reads it.
inline MeasurementRead ReadText(const tqln::test::TempDir& dir, const std::string& name, const std::string& text,
                                const ReadOptions& options = {}) {
  const std::string path = (dir.path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return ReadMeasurement(path, "auto", options);
}

// The message of the InputError that reading `text` throws, or "" when it reads.
inline std::string RefusalOf(const std::string& name, const std::string& text, const ReadOptions& options = {}) {
  tqln::test::TempDir dir;
  try {
    ReadText(dir, name, text, options);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace tqln::tool::test
