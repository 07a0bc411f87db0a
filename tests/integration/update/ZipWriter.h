// Writes zip archives entry by entry, with whatever names, modes and link targets a test needs,
// including those no honest tool writes (names with "..", absolute names, special files). Entries
// are stored uncompressed, made on a Unix system (the mode in the upper half of the external
// attributes), names marked as UTF-8; zeros() writes a deflated entry of zeros whose header may
// declare any size (a zip bomb, honest or lying, of a few MB).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace updatetest {

class ZipWriter {
 public:
  ZipWriter& file(std::string name, std::string data, mode_t permissions = 0644);
  ZipWriter& folder(std::string name, mode_t permissions = 0755);  // name without the final "/"
  ZipWriter& link(std::string name, std::string target);
  // An entry of any type (S_IFIFO, S_IFCHR ...) with mode given in full.
  ZipWriter& entry(std::string name, std::string data, mode_t mode);
  // A deflated file of inflated zero bytes whose headers declare declared bytes (the same for an
  // honest bomb; fewer for an entry that lies about its size). Checksum of the true content.
  ZipWriter& zeros(std::string name, std::uint64_t inflated, std::uint64_t declared,
                   mode_t permissions = 0644);
  // Entries from here on give their checksum and sizes in a data descriptor after their data
  // (the local header's are zero), as a writer that cannot seek back does.
  ZipWriter& sizesAfterData();
  // Bytes before the first entry (a program stub), which the central directory accounts for.
  ZipWriter& prefix(std::string bytes);
  // The archive's bytes.
  std::string bytes() const;
  // Writes the archive to path and returns path.
  std::string write(const std::string& path) const;

 private:
  struct Entry {
    std::string name;
    std::string data;  // as stored: deflated when deflated is set
    mode_t mode;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t declared = 0;
    bool described = false;
  };
  std::vector<Entry> entries_;
  bool describing_ = false;
  std::string prefix_;
};

}  // namespace updatetest
