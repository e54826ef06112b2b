// Where the table files live: the table root directory that the host passes
// in the data block, and the file name of each table below it.
#pragma once

#include <cstddef>

namespace tqln {

// The directory string starts at byte 2000 of the data block and lies within
// its bytes 2000 to 2399.
constexpr std::size_t kTableRootOffset = 2000;
constexpr std::size_t kTableRootBytes = 400;

// Paths are built in a buffer of 400 bytes; the fixed part and the number
// take 20 characters, which leaves 379 for the directory.
constexpr std::size_t kPathBufferBytes = 400;
constexpr std::size_t kMaxTableRootLength = 379;

#if defined(_WIN32)
inline constexpr char kTableNameFormat[] = "%s\\ZEV\\TQLN7316%3d.bin";
#else
// The fixed part starts with the host's backslash separator; elsewhere the
// same names are joined with '/'.
inline constexpr char kTableNameFormat[] = "%s/ZEV/TQLN7316%3d.bin";
#endif

// Copies the NUL-terminated directory string out of the data block, reading
// nothing past byte 2399. False when the string has no NUL within its 400
// bytes or is longer than kMaxTableRootLength.
bool CopyTableRoot(const double* block, char (&root)[kTableRootBytes]);

// Builds the file name of table `number` below `root`. False if it would not
// fit in the buffer.
bool BuildTablePath(const char* root, int number, char (&path)[kPathBufferBytes]);

}  // namespace tqln
