// Writes zip archives entry by entry, with whatever names, modes and link targets a test needs,
// including those no honest tool writes (names with "..", absolute names, special files). Entries
// are stored uncompressed, made on a Unix system (the mode in the upper half of the external
// attributes), names marked as UTF-8.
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
  // The archive's bytes.
  std::string bytes() const;
  // Writes the archive to path and returns path.
  std::string write(const std::string& path) const;

 private:
  struct Entry {
    std::string name;
    std::string data;
    mode_t mode;
  };
  std::vector<Entry> entries_;
};

}  // namespace updatetest
