// Message digests of the platform (OpenSSL EVP underneath).
//
// MD5Digest and SHA256Digest are incremental computations (RFC 1321, FIPS 180-4): feed bytes
// with update() as they come, then take the digest bytes with finish(). PackageDigests computes
// both over the same bytes, so a package is read (or received) once for the two. Each holds no
// more than the library's small state, so a file of any size is digested in constant memory.
// One object per computation; not for use from two threads at once. Construction fails only
// when the library lacks the algorithm, which the build rules out, so it throws
// std::runtime_error then rather than giving a wrong digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace foundation {

// Lower-case hexadecimal digits of bytes, two per byte, in order.
std::string hexString(const std::uint8_t* bytes, std::size_t size);

template <std::size_t Size>
class MessageDigest {
 public:
  using Bytes = std::array<std::uint8_t, Size>;

  ~MessageDigest();
  MessageDigest(const MessageDigest&) = delete;
  MessageDigest& operator=(const MessageDigest&) = delete;

  void update(const void* data, std::size_t size);
  // Ends the computation; the object is ready for a new one afterwards.
  Bytes finish();

  static std::string hexString(const Bytes& bytes) {
    return foundation::hexString(bytes.data(), bytes.size());
  }

 protected:
  explicit MessageDigest(const char* algorithm);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

class MD5Digest : public MessageDigest<16> {
 public:
  MD5Digest();
};

class SHA256Digest : public MessageDigest<32> {
 public:
  SHA256Digest();
};

// Both digests of one stream of bytes, fed once.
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
