// Bytes as lowercase hexadecimal digits, two a byte: how a digest is written.
#pragma once

#include <cstddef>
#include <string>

namespace tqln::host {

inline std::string HexDigits(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace tqln::host
