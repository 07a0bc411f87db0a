/*
 * Streams a file through an MD5 digest chunk by chunk; the path version opens the handle and
 * leaves the rest to the handle version.
 */
#include "Core/Extensions/MD5.h"

#include <memory>

#include "Platform/Foundation/Digest.h"

std::optional<std::string> MD5::md5Value(foundation::FileHandle& handle) {
  foundation::MD5Digest digest;
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunkSize]);
  for (;;) {
    auto read = handle.readUpToLength(chunk.get(), kChunkSize);
    if (!read) return std::nullopt;
    // An empty file ends here at once and still gets a digest.
    if (*read == 0) break;
    digest.update(chunk.get(), *read);
  }
  return foundation::MD5Digest::hexString(digest.finish());
}

std::optional<std::string> MD5::md5ValueOfFileAtPath(const std::string& path) {
  auto handle = foundation::FileHandle::fileHandleForReadingAtPath(path);
  if (!handle) return std::nullopt;
  return md5Value(*handle);
}
