/*
 * Opens a file for one forward pass and fills the caller's buffers from it, turning failed system
 * calls into Error objects.
 */
#include "Platform/Foundation/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace foundation {

std::unique_ptr<FileHandle> FileHandle::fileHandleForReadingAtPath(const std::string& path,
                                                                   ErrorPtr* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, Error::fromErrno(errno, path, false));
    return nullptr;
  }
  // Packages are read once from start to end: let the kernel read ahead generously.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<FileHandle>(new FileHandle(fd, path));
}

FileHandle::~FileHandle() {
  ::close(fd_);
}

std::optional<std::size_t> FileHandle::readUpToLength(void* buffer, std::size_t length,
                                                      ErrorPtr* error) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  // read() may deliver less than asked before the end of the file, so the loop continues at bytes
  // + done until the buffer is full or read() returns 0. A call interrupted by a signal is simply
  // repeated.
  while (done < length) {
    ssize_t n = ::read(fd_, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, Error::fromErrno(errno, path_, false));
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace foundation
