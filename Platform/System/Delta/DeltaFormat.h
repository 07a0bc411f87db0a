// The framed format of a delta file (internal to Platform/System/Delta; the README's "Delta
// updates" describes it for publishers). All integers little-endian.
//
//   "CVDELTA" 0x01                      magic and format version
//   record*                             in listing order (TreeDigest.h), then the end record
//
//   record = kind:u8 path:str ...       str = length:u32 bytes
//     'D' folder  mode:u32
//     'L' link    target:str
//     'S' same    mode:u32 old:str size:u64 sha256:32          copy of the installed old file
//     'P' patch   mode:u32 old:str oldSHA256:32 size:u64 sha256:32 length:u64 zstd frame
//                 (the old file is the frame's prefix, long-distance matching)
//     'N' new     mode:u32 size:u64 sha256:32 length:u64 zstd frame
//     'E' end     (empty path) treeSHA256:32
//
// Nothing follows the end record. Paths are those of the canonical listing, "." first.
#pragma once

#include <cstdint>
#include <string>

namespace sys::delta::format {

inline constexpr char kMagic[8] = {'C', 'V', 'D', 'E', 'L', 'T', 'A', 0x01};

enum Kind : std::uint8_t {
  kFolder = 'D',
  kLink = 'L',
  kSame = 'S',
  kPatch = 'P',
  kNew = 'N',
  kEnd = 'E',
};

// Limits a reader holds every record to before it allocates anything by it.
inline constexpr std::uint32_t kMaximumPathBytes = 4095;

inline void putU8(std::string& out, std::uint8_t v) {
  out += static_cast<char>(v);
}
inline void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void putString(std::string& out, const std::string& s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// 64 hexadecimal digits as 32 bytes and back; empty text for anything else.
inline std::string bytesOfHex(const std::string& hex) {
  if (hex.size() != 64) return {};
  std::string out;
  for (std::size_t i = 0; i < 64; i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace sys::delta::format
