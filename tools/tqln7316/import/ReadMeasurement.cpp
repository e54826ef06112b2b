#include "tools/tqln7316/import/ReadMeasurement.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "tools/tqln7316/import/ReadAstm.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/ReadGoniometer.h"
#include "tools/tqln7316/import/TextLines.h"

namespace tqln::tool {
namespace {

std::vector<MeasurementRead> Read(const std::string& path, const std::string& layout, const ReadOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw InputError(path, 0, std::filesystem::exists(path, ec) ? "is not a regular file" : "no such file");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) {
    throw InputError(path, 0,
                     fmt::format("the file holds {} MiB; the importer reads files up to {} MiB: split it by incidence",
                                 size >> 20, kMaxFileBytes >> 20));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, std::string("can't be opened: ") + std::strerror(errno));
  std::string kind = layout;
  if (kind == "auto") {
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    // A head that both tests accept counts as goniometer.
    kind = LooksLikeGoniometer(head) ? "goniometer" : LooksLikeAstm(head) ? "astm" : "columns";
    // A file shorter than kHeadBytes ends the read with eofbit and failbit set. While failbit
    // stands seekg does nothing, so the state is cleared first; the reader then starts again at
    // the first byte.
    in.clear();
    in.seekg(0);
  }
  std::vector<MeasurementRead> reads = kind == "goniometer" ? std::vector<MeasurementRead>{ReadGoniometerFile(in, path, options)}
                                      : kind == "astm"     ? ReadAstmFile(in, path, options)
                                                           : ReadColumnFile(in, path, options);
  for (MeasurementRead& read : reads) read.record.layoutFrom = layout == "auto" ? "detected" : "--layout";
  return reads;
}

}  // namespace

MeasurementRead ReadMeasurement(const std::string& path, const std::string& layout, const ReadOptions& options) {
  ReadOptions one = options;
  one.eachValueColumn = false;
  // Moving the first element out relies on Read returning at least one.
  return std::move(Read(path, layout, one).front());
}

std::vector<MeasurementRead> ReadMeasurementPerValueColumn(const std::string& path, const std::string& layout,
                                                           ReadOptions options) {
  options.eachValueColumn = true;
  return Read(path, layout, options);
}

std::vector<MeasuredIncidence> ReadMeasurementFile(const std::string& path, const std::string& layout,
                                                   const ReadOptions& options) {
  return std::move(ReadMeasurement(path, layout, options).incidences);
}

}  // namespace tqln::tool
