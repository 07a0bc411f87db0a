// MD5 extension of the file handle: the digest of what a handle reads, as the manifest writes it.
//
// The text is exactly 32 characters: the 16 digest bytes (RFC 1321) in order, each as two
// lower-case hexadecimal digits. The file is read from the handle's current position to its end
// in fixed 64 KiB chunks, so memory use does not grow with the file. Runs on the calling thread
// and blocks it for the whole read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Platform/Foundation/FileHandle.h"

struct MD5 {
  // Small enough to stay in the processor's cache between the read and the digest: chunks of
  // several MiB make every byte travel to memory and back, which costs about a sixth of the
  // throughput on a large package.
  static constexpr std::size_t kChunkSize = 64 * 1024;

  // The digest text, or absent when a read fails (the partial computation is discarded).
  static std::optional<std::string> md5Value(foundation::FileHandle& handle);
  // The digest of the file at path; absent when it cannot be opened or read.
  static std::optional<std::string> md5ValueOfFileAtPath(const std::string& path);
};
