/*
 * Hashes bytes with OpenSSL's EVP interface: the constructor starts the digest, add() feeds it,
 * and hex() ends it and spells it out.
 */
#include "site/sha256_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace paxlnk {

struct Sha256Digest::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::add(std::string_view bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256Digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // This ends the context, so hex() is called once, after the last add().
  EVP_DigestFinal_ex(state_->context, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half goes first: 0xAF becomes "af".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace paxlnk
