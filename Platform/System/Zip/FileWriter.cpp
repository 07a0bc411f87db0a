#include "Platform/System/Zip/FileWriter.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "Platform/System/Zip/ArchiveReader.h"

namespace sys::zip {

using namespace foundation;

mode_t processUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  char line[256];
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  if (status) std::fclose(status);
  return static_cast<mode_t>(mask);
}

int openBelow(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  // Kernels before 5.6: the names were checked, and no link of the archive exists yet.
  if (fd < 0 && errno == ENOSYS)
    fd = ::openat(root, path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  return static_cast<int>(fd);
}

FileAttributes attributesOf(archive_entry* entry) {
  return {static_cast<mode_t>(archive_entry_perm(entry)) & kKeptPermissions,
          {static_cast<time_t>(archive_entry_mtime(entry)), archive_entry_mtime_nsec(entry)}};
}

FileWriter::FileWriter(const std::string& archivePath, int root)
    : archivePath_(archivePath), root_(root), umask_(processUmask()) {}

int FileWriter::create(const std::string& path, mode_t mode, ErrorPtr* error) const {
  int fd = openBelow(root_, path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) *error = Error::fromErrno(errno, path, true);
  return fd;
}

ErrorPtr FileWriter::complete(int fd, const std::string& path,
                              const FileAttributes& attributes) const {
  bool ok = true;
  if ((attributes.mode & ~umask_) != attributes.mode) ok = ::fchmod(fd, attributes.mode) == 0;
  const timespec times[2] = {attributes.mtime, attributes.mtime};
  ok = ok && ::futimens(fd, times) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? nullptr : Error::fromErrno(err, path, true);
}

bool FileWriter::writeAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

ErrorPtr FileWriter::writeSmall(const std::string& path, const FileAttributes& attributes,
                                const std::string& data) const {
  ErrorPtr error;
  int fd = create(path, attributes.mode, &error);
  if (fd < 0) return error;
  if (!writeAll(fd, data.data(), data.size(), 0)) {
    const int err = errno;
    ::close(fd);
    return Error::fromErrno(err, path, true);
  }
  return complete(fd, path, attributes);
}

ErrorPtr FileWriter::writeLarge(archive* reader, archive_entry* entry, const std::string& path,
                                std::int64_t declared) const {
  const FileAttributes attributes = attributesOf(entry);
  ErrorPtr error;
  int fd = create(path, attributes.mode, &error);
  if (fd < 0) return error;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  std::int64_t written = 0;
  for (;;) {
    int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      ::close(fd);
      return damagedArchive(archivePath_, reader);
    }
    if (offset < 0 || offset > declared || static_cast<std::int64_t>(size) > declared - offset) {
      ::close(fd);
      return wrongSize(archivePath_, path, declared, true);
    }
    if (!writeAll(fd, static_cast<const char*>(block), size, static_cast<off_t>(offset))) {
      const int err = errno;
      ::close(fd);
      return Error::fromErrno(err, path, true);
    }
    written = offset + static_cast<std::int64_t>(size);
  }
  if (written != declared) {
    ::close(fd);
    return wrongSize(archivePath_, path, declared, false);
  }
  return complete(fd, path, attributes);
}

}  // namespace sys::zip
