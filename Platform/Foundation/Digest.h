// Message digests of the platform (OpenSSL EVP underneath).
//
// MD5Digest is an incremental MD5 computation (RFC 1321): feed bytes with update() as they come,
// then take the 16 digest bytes with finish(). SHA256Digest is the same for SHA-256 (FIPS 180-4,
// 32 bytes). It holds no more than the library's small state,
// so a file of any size is digested in constant memory. One object per computation; not for use
// from two threads at once. Construction fails only when the library has no MD5 at all, which
// the build rules out, so it throws std::runtime_error then rather than giving a wrong digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace foundation {

class MD5Digest {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  MD5Digest();
  ~MD5Digest();
  MD5Digest(const MD5Digest&) = delete;
  MD5Digest& operator=(const MD5Digest&) = delete;

  void update(const void* data, std::size_t size);
  // Ends the computation; the object is ready for a new one afterwards.
  Bytes finish();

  // The 16 bytes as 32 lower-case hexadecimal digits, in order.
  static std::string hexString(const Bytes& bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

class SHA256Digest {
 public:
  using Bytes = std::array<std::uint8_t, 32>;

  SHA256Digest();
  ~SHA256Digest();
  SHA256Digest(const SHA256Digest&) = delete;
  SHA256Digest& operator=(const SHA256Digest&) = delete;

  void update(const void* data, std::size_t size);
  // Ends the computation; the object is ready for a new one afterwards.
  Bytes finish();

  // The 32 bytes as 64 lower-case hexadecimal digits, in order.
  static std::string hexString(const Bytes& bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal text of size bytes, two digits each, in order.
std::string hexDigits(const std::uint8_t* bytes, std::size_t size);

// Both digests of one stream of bytes, fed once (for files; downloads hash as they arrive).
class PackageDigests {
 public:
  struct Texts {
    std::string md5;     // 32 lower-case hexadecimal digits
    std::string sha256;  // 64 lower-case hexadecimal digits
  };
  void update(const void* data, std::size_t size) {
    md5_.update(data, size);
    sha256_.update(data, size);
  }
  Texts finish() {
    return {MD5Digest::hexString(md5_.finish()), SHA256Digest::hexString(sha256_.finish())};
  }
  // Both digests of the file at path in one sequential read; absent when it cannot be read.
  static std::optional<Texts> ofFileAtPath(const std::string& path);

 private:
  MD5Digest md5_;
  SHA256Digest sha256_;
};

// The SHA-256 text of the file at path; absent when it cannot be opened or read.
std::optional<std::string> sha256OfFileAtPath(const std::string& path);

// Equality of two texts in time that does not depend on where they differ.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace foundation
