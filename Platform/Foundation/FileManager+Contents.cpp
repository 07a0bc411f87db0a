// Reading and writing whole files: plain reads, the user's own files opened without following a
// link and only when the user owns them, and atomic writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileManagerInternal.h"

namespace foundation {

using namespace filemanager_detail;

namespace {

mode_t processUmask() {
  // umask(2) can only be read by changing it, which races with other threads; the kernel shows it.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

// Everything the descriptor reads, which it owns and closes; refuses a folder.
std::optional<Data> readAll(int fd, const std::string& path, ErrorPtr* error) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    report(error, failure(path, false, EISDIR));
    return std::nullopt;
  }
  Data bytes;
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Failure f = failure(path, false);
      ::close(fd);
      report(error, f);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<Data> FileManager::contentsAtPath(const std::string& path, ErrorPtr* error) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report(error, failure(path, false));
    return std::nullopt;
  }
  return readAll(fd, path, error);
}

int FileManager::openOwnFile(const std::string& path, int flags, ErrorPtr* error) {
  // O_NONBLOCK: a FIFO planted in the file's place must not hang the open.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    report(error, failure(path, (flags & O_ACCMODE) != O_RDONLY));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    report(error, failure(path, (flags & O_ACCMODE) != O_RDONLY, EPERM));
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<Data> FileManager::contentsOfOwnFileAtPath(const std::string& path,
                                                         ErrorPtr* error) const {
  int fd = openOwnFile(path, O_RDONLY, error);
  if (fd < 0) return std::nullopt;
  return readAll(fd, path, error);
}

bool FileManager::writeAtomically(const std::string& path, const Data& bytes, ErrorPtr* error) {
  std::string folder = path::deletingLastComponent(path);
  if (folder.empty()) folder = ".";
  std::string temp = path::join(folder, "." + path::lastComponent(path) + ".XXXXXX");
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    report(error, failure(path, true));
    return false;
  }
  // The new file keeps an existing file's mode and owner; a new one gets the usual 0666 & ~umask.
  struct stat old;
  mode_t mode = 0666 & ~processUmask();
  // The item that is replaced, not what a link there points to.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    if (::geteuid() == 0) (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    report(error, failure(path, true, err));
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool FileManager::writeAtomically(const std::string& path, const std::string& text,
                                  ErrorPtr* error) {
  return writeAtomically(path, Data(text.begin(), text.end()), error);
}

}  // namespace foundation
