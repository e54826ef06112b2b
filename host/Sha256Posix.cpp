/*
 * Hashes the bytes through libcrypto's EVP calls and has HexDigits write the raw digest as text.
 */
#include "host/Sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "host/HexDigits.h"

namespace tqln::host {

std::string Sha256Hex(std::string_view bytes) {
  // The unique_ptr frees the context on the throw as well as on the return.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A null context stops the chain before any call uses it.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    throw std::runtime_error("The system's SHA-256 (libcrypto) failed.");
  }
  return HexDigits(digest, length);
}

}  // namespace tqln::host
