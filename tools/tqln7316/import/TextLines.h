// A measurement file's text as a stream of lines, read a block at a time:
// the file is never held whole. Lines end in LF, CR LF or CR alone (old
// spreadsheet exports); a UTF-8 byte-order mark is dropped; UTF-16 and
// binary files are refused with what to do. Lines and files beyond the
// limits below are refused as soon as they are seen, and line numbers count
// past 2^31.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tqln::tool {

// The longest line the readers take: a row of numbers needs a few hundred
// bytes, a header of many channels a few kilobytes.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// The largest file: about 2 x 10^7 rows of five numbers.
constexpr unsigned long long kMaxFileBytes = 512ULL << 20;
// How much of a file its layout and its header are told from: the header of
// any layout, and the lines an instrument writes above it, lie well within it.
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

class TextLines {
 public:
  // `name` labels the messages; the first line is number `linesBefore` + 1
  // (a text that continues another).
  TextLines(std::istream& in, std::string name, long long linesBefore = 0);

  // The next line, without its line end, valid until the next call; false
  // at the end of the text.
  bool Next(std::string_view& line);
  // Gives the line just read once more at the next call.
  void PutBack() { putBack_ = true; }
  // The number of the line just read, from 1.
  long long Number() const { return number_; }
  const std::string& Name() const { return name_; }
  bool HadByteOrderMark() const { return bom_; }

 private:
  bool Fill();
  void CheckEncoding();

  std::istream& in_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // unread bytes in buffer_
  std::string line_;                 // the line being handed out
  unsigned long long bytes_ = 0;
  long long number_ = 0;
  bool started_ = false, eof_ = false, bom_ = false, putBack_ = false;
  bool skipLf_ = false;  // the last line ended in CR: an LF right after it belongs to it
};

}  // namespace tqln::tool
