#include "Platform/Net/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "Platform/Foundation/UUID.h"
#include "Platform/Net/BodyDigests.h"
#include "Platform/Net/DownloadTask.h"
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
  return std::unique_ptr<DownloadFile>(new DownloadFile(destination, partial, url, fd, 0));
}

std::unique_ptr<DownloadFile> DownloadFile::openPartial(const std::string& destination,
                                                        const std::string& partialPath,
                                                        const std::string& url, ErrorPtr* error) {
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0) {
    setError(error, destinationExistsError(destination, url));
    return nullptr;
  }
  int fd = open(partialPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    // Not ours to append to: start from a fresh file of that name.
    close(fd);
    unlink(partialPath.c_str());
    fd = open(partialPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    st.st_size = 0;
  }
  if (fd < 0) {
    const int err = errno;
    setError(error, makeURLError(NSURLErrorCannotCreateFile, url, std::strerror(err),
                                 Error::fromErrno(err, partialPath, true)));
    return nullptr;
  }
  lseek(fd, 0, SEEK_END);
  return std::unique_ptr<DownloadFile>(
      new DownloadFile(destination, partialPath, url, fd, static_cast<std::int64_t>(st.st_size)));
}

DownloadFile::DownloadFile(std::string destination, std::string partialPath, std::string url,
                           int fd, std::int64_t existing)
    : destination_(std::move(destination)),
      partialPath_(std::move(partialPath)),
      url_(std::move(url)),
      fd_(fd),
      written_(existing) {
  buffer_.reserve(kWriteChunk);
}

DownloadFile::~DownloadFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !kept_) unlink(partialPath_.c_str());
}

bool DownloadFile::restart() {
  buffer_.clear();
  writeErrno_ = 0;
  written_ = 0;
  if (observer_) observer_->bodyRestarted();
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    writeErrno_ = errno;
    return false;
  }
  return true;
}

bool DownloadFile::flushPending() {
  if (writeErrno_) return false;
  return flush();
}

bool DownloadFile::digestExisting() {
  if (!digests_) return true;
  std::vector<char> chunk;
  chunk.reserve(kWriteChunk);
  for (off_t at = 0; at < written_;) {
    chunk.resize(static_cast<std::size_t>(std::min<std::int64_t>(kWriteChunk, written_ - at)));
    ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    chunk.resize(static_cast<std::size_t>(n));
    at += n;
    chunk = digests_->exchange(std::move(chunk));
  }
  // The kept part is the body's beginning: a reader following the file may take it at once.
  if (observer_ && written_ > 0) observer_->bodyWritten(written_);
  return true;
}

void DownloadFile::keep() {
  flushPending();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  kept_ = true;
}

static std::string partialRecordText(const PartialRecord& record) {
  return "url=" + record.url + "\nvalidator=" + record.validator + "\nidentity=" + record.identity +
         "\n";
}

std::optional<PartialRecord> PartialRecord::read(const std::string& partialPath) {
  const std::string path = partialPath + ".meta";
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[16384];
  ssize_t n = ::read(fd, text, sizeof text);
  close(fd);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof text)) return std::nullopt;
  PartialRecord record;
  bool url = false, validator = false, identity = false;
  std::string_view rest(text, static_cast<std::size_t>(n));
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    auto take = [&](std::string_view key, std::string& into, bool& seen) {
      if (!line.starts_with(key)) return;
      into = std::string(line.substr(key.size()));
      seen = true;
    };
    take("url=", record.url, url);
    take("validator=", record.validator, validator);
    take("identity=", record.identity, identity);
  }
  if (!url || !validator || !identity) return std::nullopt;
  return record;
}

bool PartialRecord::write(const std::string& partialPath) const {
  if (url.find('\n') != std::string::npos || validator.find('\n') != std::string::npos ||
      identity.find('\n') != std::string::npos)
    return false;
  const std::string path = partialPath + ".meta";
  const std::string temporary = path + "." + makeUUIDString();
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = partialRecordText(*this);
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

void PartialRecord::remove(const std::string& partialPath) {
  unlink((partialPath + ".meta").c_str());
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
    written_ += n;
  }
  return true;
}

bool DownloadFile::flush() {
  bool ok = writeAll(buffer_.data(), buffer_.size());
  if (observer_ && ok && !buffer_.empty()) observer_->bodyWritten(written_);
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
