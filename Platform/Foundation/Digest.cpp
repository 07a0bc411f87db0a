#include "Platform/Foundation/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "Platform/Foundation/FileHandle.h"

namespace foundation {

namespace {

// Small enough to stay in the processor's cache between the read and the digests.
constexpr std::size_t kFileChunkSize = 64 * 1024;

template <typename Feed>
bool readFile(const std::string& path, Feed&& feed) {
  auto handle = FileHandle::fileHandleForReadingAtPath(path);
  if (!handle) return false;
  std::vector<unsigned char> chunk(kFileChunkSize);
  for (;;) {
    auto read = handle->readUpToLength(chunk.data(), chunk.size());
    if (!read) return false;
    if (*read == 0) return true;
    feed(chunk.data(), *read);
  }
}

}  // namespace

std::string hexString(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

template <std::size_t Size>
struct MessageDigest<Size>::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
  void begin() {
    if (!ctx || !md || EVP_DigestInit_ex(ctx, md, nullptr) != 1)
      throw std::runtime_error("a message digest is not available from the crypto library");
  }
};

template <std::size_t Size>
MessageDigest<Size>::MessageDigest(const char* algorithm) : context_(std::make_unique<Context>()) {
  context_->md = EVP_get_digestbyname(algorithm);
  if (context_->md && static_cast<std::size_t>(EVP_MD_get_size(context_->md)) != Size)
    context_->md = nullptr;
  context_->begin();
}

template <std::size_t Size>
MessageDigest<Size>::~MessageDigest() = default;

template <std::size_t Size>
void MessageDigest<Size>::update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->ctx, data, size);
}

template <std::size_t Size>
typename MessageDigest<Size>::Bytes MessageDigest<Size>::finish() {
  Bytes bytes{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, bytes.data(), &length);
  context_->begin();
  return bytes;
}

template class MessageDigest<16>;
template class MessageDigest<32>;

MD5Digest::MD5Digest() : MessageDigest<16>("MD5") {}
SHA256Digest::SHA256Digest() : MessageDigest<32>("SHA256") {}

std::optional<PackageDigests::Texts> PackageDigests::ofFileAtPath(const std::string& path) {
  PackageDigests digests;
  if (!readFile(path, [&](const void* data, std::size_t size) { digests.update(data, size); }))
    return std::nullopt;
  return digests.finish();
}

std::optional<std::string> sha256OfFileAtPath(const std::string& path) {
  SHA256Digest digest;
  if (!readFile(path, [&](const void* data, std::size_t size) { digest.update(data, size); }))
    return std::nullopt;
  return SHA256Digest::hexString(digest.finish());
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace foundation
