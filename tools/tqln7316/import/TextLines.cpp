/*
 * Cuts an input stream into lines through one fixed block of bytes. Next scans the unread bytes
 * for a line end and gathers them in line_, calling Fill whenever they run out, so a line may span
 * blocks. Fill overwrites the whole block, so it may run only once nothing in it is unread. The
 * first Fill also checks the encoding, before any line is handed out.
 */
#include "tools/tqln7316/import/TextLines.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

const char* const kSaveAsUtf8 =
    "the file is UTF-16 text; save it as UTF-8 (a spreadsheet's \"CSV UTF-8\", or an editor's Save As with the "
    "encoding UTF-8) and import that";

}  // namespace

TextLines::TextLines(std::istream& in, std::string name, long long linesBefore)
    : in_(in), name_(std::move(name)), buffer_(kBlockBytes), number_(linesBefore) {}

bool TextLines::Fill() {
  if (eof_) return false;
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  const std::size_t got = static_cast<std::size_t>(in_.gcount());
  begin_ = 0;
  end_ = got;
  bytes_ += got;
  // A short read means the end; a text that exactly fills its last block takes one more read,
  // which gets nothing.
  if (got < buffer_.size()) eof_ = true;
  if (bytes_ > kMaxFileBytes) {
    throw InputError(name_, 0, fmt::format("the text is longer than {} MiB, the most the importer reads; split it by "
                                           "incidence",
                                           kMaxFileBytes >> 20));
  }
  if (!started_) {
    started_ = true;
    CheckEncoding();
  }
  return got > 0;
}

void TextLines::CheckEncoding() {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer_.data());
  const std::size_t n = end_;
  if (n >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff))) throw InputError(name_, 0, kSaveAsUtf8);
  if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf) {
    // Excel's "CSV UTF-8" starts so; the mark is no part of the first name.
    bom_ = true;
    begin_ = 3;
  }
  // UTF-16 without a mark: text in the ASCII range leaves every other byte
  // zero.
  std::size_t zeros = 0;
  for (std::size_t i = begin_; i < n; ++i) zeros += b[i] == 0;
  // "ab" as UTF-16 has 2 zeros in 4 bytes, and 6 >= 4 refuses it; a stray NUL among 100 bytes
  // passes here and is refused by Next with its line number.
  if (zeros > 0 && 3 * zeros >= n - begin_) throw InputError(name_, 0, kSaveAsUtf8);
}

bool TextLines::Next(std::string_view& line) {
  if (putBack_) {
    putBack_ = false;
    line = line_;
    return true;
  }
  line_.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) break;
    // The flag outlives a call and a Fill, so a CR LF split between two blocks still ends one
    // line.
    if (skipLf_) {
      skipLf_ = false;
      if (buffer_[begin_] == '\n') {
        ++begin_;
        continue;
      }
    }
    // Set only past that LF, so "a\r\n" gives one line, while a last line without a line end still
    // counts.
    any = true;
    const char* from = buffer_.data() + begin_;
    const char* to = buffer_.data() + end_;
    const char* stop = std::find_if(from, to, [](char c) { return c == '\n' || c == '\r'; });
    // Tested before the append, so line_ never outgrows the limit; number_ still counts the
    // previous line, hence the + 1.
    if (line_.size() + static_cast<std::size_t>(stop - from) > kMaxLineBytes) {
      throw InputError(name_, number_ + 1,
                       fmt::format("the line is longer than {} MiB, the longest the importer reads; is this a "
                                   "measurement file?",
                                   kMaxLineBytes >> 20));
    }
    line_.append(from, stop);
    begin_ = static_cast<std::size_t>(stop - buffer_.data());
    if (stop != to) {
      skipLf_ = *stop == '\r';
      ++begin_;
      break;
    }
  }
  if (!any) return false;
  ++number_;
  if (line_.find('\0') != std::string::npos) {
    throw InputError(name_, number_, "the line holds a NUL byte: this is not a text file");
  }
  line = line_;
  return true;
}

}  // namespace tqln::tool
