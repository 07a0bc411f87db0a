/*
 * Computes MD5 and SHA-256 over byte streams and whole files through OpenSSL's EVP interface. A
 * digest object owns one EVP context, which the constructor starts and finish() starts again, so
 * update() may follow either. The file functions share readFile(), which hands the content to a
 * callback chunk by chunk, so the file is not held in memory as a whole.
 */
#include "Platform/Foundation/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "Platform/Foundation/FileHandle.h"

namespace foundation {

struct MD5Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

struct SHA256Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {
// Also catches a null context from a failed EVP_MD_CTX_new(), so the field initialisers need no
// check of their own.
void begin(EVP_MD_CTX* ctx, const EVP_MD* md = EVP_md5()) {
  if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1)
    throw std::runtime_error("a digest is not available from the crypto library");
}
}  // namespace

MD5Digest::MD5Digest() : context_(std::make_unique<Context>()) {
  // If this throws, the already built context_ member is still destroyed and frees the EVP
  // context.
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
  // A finalised context takes no more data until it is initialised again.
  begin(context_->ctx);
  return bytes;
}

std::string MD5Digest::hexString(const Bytes& bytes) {
  return hexDigits(bytes.data(), bytes.size());
}

SHA256Digest::SHA256Digest() : context_(std::make_unique<Context>()) {
  begin(context_->ctx, EVP_sha256());
}

SHA256Digest::~SHA256Digest() = default;

void SHA256Digest::update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->ctx, data, size);
}

SHA256Digest::Bytes SHA256Digest::finish() {
  Bytes bytes{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, bytes.data(), &length);
  begin(context_->ctx, EVP_sha256());
  return bytes;
}

std::string SHA256Digest::hexString(const Bytes& bytes) {
  return hexDigits(bytes.data(), bytes.size());
}

std::string hexDigits(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xa7 gives 10, "a", then 7, "7".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

namespace {

// Small enough to stay in the processor's cache between the read and the digests.
constexpr std::size_t kFileChunkSize = 64 * 1024;

// Feeds 100000 bytes as 65536 and 34464; the next read gives 0 and ends the loop. On false, feed
// may already have seen part of the file, so callers must drop their digest. An empty file
// succeeds without a call to feed.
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
  // Texts of different length are unequal at once; CRYPTO_memcmp() needs equal sizes and looks at
  // all bytes.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace foundation
