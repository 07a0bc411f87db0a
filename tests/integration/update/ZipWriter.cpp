/*
 * Collects entries in call order and serialises them into a zip archive held in memory. The three
 * convenience methods only choose the type bits of the mode, and all go through entry, which
 * appends without checking or deduplicating names. bytes walks the list once, growing the local
 * records and the central directory side by side, then joins them and adds the end record. It
 * changes nothing in the writer, so entries can be added afterwards and the archive built again.
 */
#include "tests/integration/update/ZipWriter.h"

#include <array>

#include "tests/support/Sandbox.h"

namespace updatetest {

namespace {

// The table is built once, on the first call; each data byte then costs one lookup. Empty data
// gives 0, because the final inversion undoes the starting value.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Low byte first, whatever the host's byte order: 0x0314 is written as 14 03. Bits above the
// sixteenth are dropped, so names and entry counts must stay below 65536.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr std::uint32_t kUTF8Names = 1u << 11;
constexpr std::uint32_t kMadeOnUnix = (3u << 8) | 20;
// Year since 1980, month and day packed into 16 bits: 44 << 9, plus 32, plus 1 is 0x5821, the
// first of January 2024. A constant date keeps the output identical for identical entries.
constexpr std::uint32_t kDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

}  // namespace

ZipWriter& ZipWriter::file(std::string name, std::string data, mode_t permissions) {
  return entry(std::move(name), std::move(data), S_IFREG | permissions);
}
ZipWriter& ZipWriter::folder(std::string name, mode_t permissions) {
  return entry(std::move(name) + "/", "", S_IFDIR | permissions);
}
ZipWriter& ZipWriter::link(std::string name, std::string target) {
  // The target travels as the entry's data, which is where unpackers look for it.
  return entry(std::move(name), std::move(target), S_IFLNK | 0777);
}
ZipWriter& ZipWriter::entry(std::string name, std::string data, mode_t mode) {
  entries_.push_back({std::move(name), std::move(data), mode});
  return *this;
}

std::string ZipWriter::bytes() const {
  std::string out, central;
  for (const auto& e : entries_) {
    // Taken before anything of this entry is appended, so it points at the local header's
    // signature; the first entry gets 0.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    const auto nameLength = static_cast<std::uint32_t>(e.name.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, kUTF8Names);
    put16(out, 0);  // stored
    put16(out, 0);
    put16(out, kDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, nameLength);
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    put16(central, kMadeOnUnix);
    put16(central, 20);
    put16(central, kUTF8Names);
    put16(central, 0);
    put16(central, 0);
    put16(central, kDate);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, nameLength);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // A folder with mode 0755 gives 0x41ED0010: type and permissions above, the DOS directory flag
    // below.
    put32(central, (static_cast<std::uint32_t>(e.mode) << 16) | (S_ISDIR(e.mode) ? 0x10 : 0));
    put32(central, offset);
    central += e.name;
  }
  // Must be read before central is appended, while out still ends where the directory will start.
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

std::string ZipWriter::write(const std::string& path) const {
  return testsupport::writeFile(path, bytes());
}

}  // namespace updatetest
