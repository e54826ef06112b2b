/*
 * Hashes the bytes through BCrypt, carrying one success flag from step to step so that both
 * handles are released before a failure throws.
 */
#include "host/Sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "host/HexDigits.h"

namespace tqln::host {
namespace {

constexpr ULONG kDigestBytes = 32;

// NTSTATUS is signed: warnings and errors are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[kDigestBytes];
  // BCrypt takes at most 4 GiB a call: longer input goes in pieces.
  constexpr std::size_t kPiece = std::numeric_limits<ULONG>::max();
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    // With kPiece at 4294967295, an input of 5368709120 bytes goes as 4294967295 and then
    // 1073741825, so the cast to ULONG loses nothing.
    const std::size_t piece = std::min(bytes.size() - at, kPiece);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
    ok = Succeeded(BCryptHashData(hash, data, static_cast<ULONG>(piece), 0));
  }
  if (ok) ok = Succeeded(BCryptFinishHash(hash, digest, kDigestBytes, 0));
  // The hash goes before the provider it was created from; a handle still null was never opened.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw std::runtime_error("The system's SHA-256 (BCrypt) failed.");
  return HexDigits(digest, kDigestBytes);
}

}  // namespace tqln::host
