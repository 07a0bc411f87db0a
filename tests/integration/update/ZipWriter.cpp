#include "tests/integration/update/ZipWriter.h"

#include <zlib.h>

#include <array>
#include <stdexcept>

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
constexpr std::uint32_t kSizesAfterData = 1u << 3;
constexpr std::uint32_t kMadeOnUnix = (3u << 8) | 20;
// Year since 1980, month and day packed into 16 bits: 44 << 9, plus 32, plus 1 is 0x5821, the
// first of January 2024. A constant date keeps the output identical for identical entries.
constexpr std::uint32_t kDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

// count zero bytes as a raw deflate stream, made without deflating them all: a block of zeros
// compressed up to a full flush (byte-aligned, referring to nothing before it) repeats as often as
// it fits, and a fresh stream of the rest ends it.
std::string deflatedZeros(std::uint64_t count, std::uint32_t* crc) {
  constexpr std::size_t kBlock = 1 << 20;
  auto compress = [](std::size_t zeros, int flush) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    std::string in(zeros, '\0'), out(deflateBound(&z, zeros) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const std::string block = compress(kBlock, Z_FULL_FLUSH);
  const std::string zeroBlock(kBlock, '\0');
  const uLong blockCrc = ::crc32(0, reinterpret_cast<const Bytef*>(zeroBlock.data()), kBlock);
  const std::uint64_t blocks = count / kBlock;
  const std::size_t rest = static_cast<std::size_t>(count % kBlock);
  std::string out;
  out.reserve(block.size() * blocks + 1024);
  uLong sum = ::crc32(0, nullptr, 0);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    out += block;
    sum = crc32_combine(sum, blockCrc, kBlock);
  }
  out += compress(rest, Z_FINISH);
  sum = crc32_combine(sum, ::crc32(0, reinterpret_cast<const Bytef*>(zeroBlock.data()),
                                   static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
  *crc = static_cast<std::uint32_t>(sum);
  return out;
}

}  // namespace

ZipWriter& ZipWriter::zeros(std::string name, std::uint64_t inflated, std::uint64_t declared,
                            mode_t permissions) {
  Entry e{std::move(name), {}, S_IFREG | permissions, true, 0, declared};
  e.data = deflatedZeros(inflated, &e.crc);
  entries_.push_back(std::move(e));
  entries_.back().described = describing_;
  return *this;
}

ZipWriter& ZipWriter::file(std::string name, std::string data, mode_t permissions) {
  return entry(std::move(name), std::move(data), S_IFREG | permissions);
}
ZipWriter& ZipWriter::folder(std::string name, mode_t permissions) {
  return entry(std::move(name) + "/", "", S_IFDIR | permissions);
}
ZipWriter& ZipWriter::link(std::string name, std::string target) {
  return entry(std::move(name), std::move(target), S_IFLNK | 0777);
}
ZipWriter& ZipWriter::entry(std::string name, std::string data, mode_t mode) {
  Entry e{std::move(name), std::move(data), mode};
  e.crc = crc32(e.data);
  e.declared = e.data.size();
  entries_.push_back(std::move(e));
  entries_.back().described = describing_;
  return *this;
}

ZipWriter& ZipWriter::sizesAfterData() {
  describing_ = true;
  return *this;
}

ZipWriter& ZipWriter::prefix(std::string bytes) {
  prefix_ = std::move(bytes);
  return *this;
}

std::string ZipWriter::bytes() const {
  std::string out = prefix_, central;
  for (const auto& e : entries_) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = e.crc;
    const auto stored = static_cast<std::uint32_t>(e.data.size());
    const auto size = static_cast<std::uint32_t>(e.declared);
    const std::uint32_t method = e.deflated ? 8 : 0;
    const auto nameLength = static_cast<std::uint32_t>(e.name.size());
    const std::uint32_t flags = kUTF8Names | (e.described ? kSizesAfterData : 0);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);
    put16(out, kDate);
    put32(out, e.described ? 0 : crc);
    put32(out, e.described ? 0 : stored);
    put32(out, e.described ? 0 : size);
    put16(out, nameLength);
    put16(out, 0);
    out += e.name;
    out += e.data;
    if (e.described) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, stored);
      put32(out, size);
    }

    put32(central, 0x02014b50);
    put16(central, kMadeOnUnix);
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, kDate);
    put32(central, crc);
    put32(central, stored);
    put32(central, size);
    put16(central, nameLength);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, (static_cast<std::uint32_t>(e.mode) << 16) | (S_ISDIR(e.mode) ? 0x10 : 0));
    put32(central, offset);
    central += e.name;
  }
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
