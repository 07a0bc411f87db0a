// The safe writer of the in-process unpacking (internal to Platform/System): every item is made
// below the unpack folder, resolved by the kernel with no symbolic link followed and nothing above
// the folder reachable, files created exclusively (never over an existing item), with the modes
// and times of the archive less the bits that are never kept. Any thread; no state of its own
// beyond the folder's descriptor, which the caller owns.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Foundation/Error.h"

namespace sys::zip {

// Nothing unpacked may be changed by another user or run with another's rights: group and other
// write, set-user-ID, set-group-ID and sticky go, whatever the archive and the umask say.
constexpr mode_t kKeptPermissions = 0755;

// Opens path below the folder for the kernel to resolve: never above the folder, never through a
// symbolic link, whatever appeared on the disk meanwhile.
// The process's file creation mask, read without changing it (umask(2) would, for a moment in
// which other threads create files).
mode_t processUmask();

int openBelow(int root, const std::string& path, int flags, mode_t mode);

struct FileAttributes {
  mode_t mode;
  timespec mtime;
};

FileAttributes attributesOf(archive_entry* entry);

class FileWriter {
 public:
  // root: the unpack folder's descriptor; archivePath names the archive in errors.
  FileWriter(const std::string& archivePath, int root);

  // Makes the file at path (below the folder) holding data.
  foundation::ErrorPtr writeSmall(const std::string& path, const FileAttributes& attributes,
                                  const std::string& data) const;
  // Makes the file at path from the entry the reader stands on, inflated block by block, and
  // stops with the damaged-archive error the moment it inflates past declared bytes (nothing
  // past them is written) or ends short of them.
  foundation::ErrorPtr writeLarge(archive* reader, archive_entry* entry, const std::string& path,
                                  std::int64_t declared) const;

  // Writes all of data at offset (short writes and interruptions taken care of).
  static bool writeAll(int fd, const char* data, std::size_t size, off_t offset);

 private:
  // Makes the file (never over an existing item) with its mode, for data written by the caller.
  int create(const std::string& path, mode_t mode, foundation::ErrorPtr* error) const;
  // The mode the creation left out (the process's umask), the time, and the close, where a full
  // disk shows at the latest.
  foundation::ErrorPtr complete(int fd, const std::string& path,
                                const FileAttributes& attributes) const;

  const std::string& archivePath_;
  const int root_;
  const mode_t umask_;
};

}  // namespace sys::zip
