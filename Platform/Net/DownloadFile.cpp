#include "Platform/Net/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Platform/Net/BodyDigests.h"
#include "Platform/Net/TransportError.h"

namespace net::detail {

using namespace foundation;

namespace {

// Large writes keep the system-call count low for fast local downloads.
constexpr std::size_t kWriteChunk = 1 << 20;

ErrorPtr destinationExistsError(const std::string& destination, const std::string& url) {
  auto exists = Error::make(NSCocoaErrorDomain, NSFileWriteFileExistsError,
                            {{NSFilePathErrorKey, destination},
                             {NSUnderlyingErrorKey, Error::make(NSPOSIXErrorDomain, EEXIST)}});
  return makeURLError(NSURLErrorCannotMoveFile, url, "An item already exists at " + destination,
                      exists);
}

}  // namespace

std::unique_ptr<DownloadFile> DownloadFile::create(const std::string& destination,
                                                   const std::string& url, ErrorPtr* error) {
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0) {
    setError(error, destinationExistsError(destination, url));
    return nullptr;
  }
  std::filesystem::path dest(destination);
  std::string partial =
      (dest.parent_path() / ("." + dest.filename().string() + "." + makeUUIDString() + ".part"))
          .string();
  // 0666 so the finished file gets the user's usual mode through the umask, like any file the
  // user creates; O_EXCL so an existing item (or a planted link) is never opened.
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    setError(error, makeURLError(NSURLErrorCannotCreateFile, url, std::strerror(errno),
                                 Error::fromErrno(errno, partial, true)));
    return nullptr;
  }
  return std::unique_ptr<DownloadFile>(new DownloadFile(destination, partial, url, fd));
}

DownloadFile::DownloadFile(std::string destination, std::string partialPath, std::string url,
                           int fd)
    : destination_(std::move(destination)),
      partialPath_(std::move(partialPath)),
      url_(std::move(url)),
      fd_(fd) {
  buffer_.reserve(kWriteChunk);
}

DownloadFile::~DownloadFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(partialPath_.c_str());
}

bool DownloadFile::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      writeErrno_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DownloadFile::flush() {
  bool ok = writeAll(buffer_.data(), buffer_.size());
  if (digests_ && ok && !buffer_.empty()) {
    buffer_ = digests_->exchange(std::move(buffer_));
  } else {
    buffer_.clear();
  }
  return ok;
}

bool DownloadFile::append(const char* data, std::size_t size) {
  if (writeErrno_) return false;
  // Whole chunks only: the digests see every byte exactly once, in order, from these buffers.
  while (size > 0) {
    const std::size_t taken = std::min(size, kWriteChunk - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (buffer_.size() == kWriteChunk && !flush()) return false;
  }
  return true;
}

ErrorPtr DownloadFile::writeError() const {
  return makeURLError(NSURLErrorCannotWriteToFile, url_, std::strerror(writeErrno_),
                      Error::fromErrno(writeErrno_, partialPath_, true));
}

ErrorPtr DownloadFile::finish() {
  if (!writeErrno_) flush();
  // close() is where a full disk or a lost network file system finally shows.
  if (close(fd_) != 0 && !writeErrno_) writeErrno_ = errno;
  fd_ = -1;
  if (writeErrno_) return writeError();
  return moveIntoPlace();
}

ErrorPtr DownloadFile::moveIntoPlace() {
  int rc =
      renameat2(AT_FDCWD, partialPath_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without no-replace renames still refuse to link over an existing name.
    rc = link(partialPath_.c_str(), destination_.c_str());
    if (rc == 0) unlink(partialPath_.c_str());
  }
  if (rc != 0) {
    int err = errno;
    if (err == EEXIST) return destinationExistsError(destination_, url_);
    return makeURLError(NSURLErrorCannotMoveFile, url_, std::strerror(err),
                        Error::fromErrno(err, destination_, true));
  }
  committed_ = true;
  return nullptr;
}

}  // namespace net::detail
