#include "tools/tqln7316/import/ReadMeasurement.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/tqln7316/import/ReadAstm.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/ReadGoniometer.h"

namespace tqln::tool {

std::vector<MeasuredIncidence> ReadMeasurementFile(const std::string& path, const std::string& layout,
                                                   const ReadOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw InputError(path, 0, std::filesystem::exists(path, ec) ? "is not a regular file" : "no such file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, std::string("can't be opened: ") + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::istringstream lines(text);
  std::string kind = layout;
  if (kind == "auto") kind = LooksLikeGoniometer(text) ? "goniometer" : LooksLikeAstm(text) ? "astm" : "columns";
  if (kind == "goniometer") return {ReadGoniometer(lines, path, options)};
  if (kind == "astm") return ReadAstm(lines, path, options);
  return ReadColumns(lines, path, options);
}

}  // namespace tqln::tool
