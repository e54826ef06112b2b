// SHA-256 digests, from the system's own cryptography library (libcrypto on
// Linux, BCrypt on Windows), so that the tool carries no hash of its own.
#pragma once

#include <string>
#include <string_view>

namespace tqln::host {

// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits. Throws
// std::runtime_error when the system's library fails, which it does only
// when it is broken or out of memory.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tqln::host
