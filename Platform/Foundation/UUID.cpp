/*
 * Makes a UUID text from 16 random bytes, read from the system's random device or, if that fails,
 * from std::random_device, with the version and variant bits then set over them.
 */
#include "Platform/Foundation/UUID.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>

namespace foundation {

namespace {

bool readRandom(std::uint8_t* out, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  // A read may return fewer bytes than asked for, so the loop continues from done; an error or end
  // of file stops it and the caller falls back.
  while (done < n) {
    ssize_t r = ::read(fd, out + done, n - done);
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return done == n;
}

}  // namespace

std::string makeUUIDString() {
  std::uint8_t b[16];
  if (!readRandom(b, sizeof b)) {
    std::random_device rd;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rd());
  }
  // Only the high four bits change here: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace foundation
