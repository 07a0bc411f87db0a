#include "Platform/System/FileClone.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace sys {

namespace {

// The errors that say "this pair of files cannot do it this way", after which the next way is
// tried; any other error is a real failure of the copy.
bool isUnsupported(int err) {
  return err == EOPNOTSUPP || err == ENOTTY || err == EXDEV || err == EINVAL || err == ENOSYS ||
         err == EBADF || err == ETXTBSY || err == EPERM;
}

bool copyByKernel(int source, int destination, std::uint64_t size, int* error) {
  off_t in = 0, out = 0;
  while (static_cast<std::uint64_t>(in) < size) {
    const std::uint64_t left = size - static_cast<std::uint64_t>(in);
    ssize_t n =
        ::copy_file_range(source, &in, destination, &out, left > (1u << 30) ? (1u << 30) : left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {  // the source is shorter than it said
      *error = EIO;
      return false;
    }
  }
  return true;
}

bool copyThroughBuffer(int source, int destination, std::uint64_t size, int* error) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want = size - done < buffer.size() ? size - done : buffer.size();
    ssize_t n = ::pread(source, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      return false;
    }
    for (ssize_t written = 0; written < n;) {
      ssize_t w =
          ::pwrite(destination, buffer.data() + written, static_cast<std::size_t>(n - written),
                   static_cast<off_t>(done + written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = w < 0 ? errno : EIO;
        return false;
      }
      written += w;
    }
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

CloneResult cloneFileContent(int source, int destination, std::uint64_t size) {
  CloneResult result;
  if (size == 0) {
    result.ok = true;
    return result;
  }
  if (::ioctl(destination, FICLONE, source) == 0) {
    result.ok = true;
    result.method = CloneMethod::Reflink;
    return result;
  }
  if (!isUnsupported(errno)) {
    result.error = errno;
    return result;
  }
  int error = 0;
  if (copyByKernel(source, destination, size, &error)) {
    result.ok = true;
    result.method = CloneMethod::CopyFileRange;
    return result;
  }
  // copy_file_range may have written part before refusing: start over from an empty file.
  if (!isUnsupported(error) || ::ftruncate(destination, 0) != 0) {
    result.error = error;
    return result;
  }
  result.method = CloneMethod::ReadWrite;
  result.ok = copyThroughBuffer(source, destination, size, &result.error);
  return result;
}

}  // namespace sys
