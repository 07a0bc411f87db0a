#include "Platform/Foundation/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace foundation {

struct MD5Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {
void begin(EVP_MD_CTX* ctx) {
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available from the crypto library");
}
}  // namespace

MD5Digest::MD5Digest() : context_(std::make_unique<Context>()) {
  begin(context_->ctx);
}

MD5Digest::~MD5Digest() = default;

void MD5Digest::update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->ctx, data, size);
}

MD5Digest::Bytes MD5Digest::finish() {
  Bytes bytes{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, bytes.data(), &length);
  begin(context_->ctx);
  return bytes;
}

std::string MD5Digest::hexString(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

}  // namespace foundation
