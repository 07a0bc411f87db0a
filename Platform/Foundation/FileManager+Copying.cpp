// Copying, moving and replacing items: trees copied with their modes, times and links, moves
// that never replace, and the atomic exchange that puts a new item in place of an old one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileManagerInternal.h"
#include "Platform/Foundation/Log.h"

namespace foundation {

using namespace filemanager_detail;

namespace {

std::string randomTag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += alphabet[rng() % 62];
  return tag;
}

// A hidden sibling name for path: "<folder>/.<name>.<kind>-XXXXXXXX".
std::string hiddenSibling(const std::string& p, const char* kind) {
  std::string folder = path::deletingLastComponent(p);
  if (folder.empty()) folder = ".";
  return path::join(folder, "." + path::lastComponent(p) + "." + kind + "-" + randomTag());
}

bool setTimes(const std::string& p, const struct stat& st, int flags) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, p.c_str(), times, flags) == 0;
}

bool copyFileContents(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  // File systems without copy_file_range between them: plain reads and writes.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

std::optional<Failure> copyRegularFile(const std::string& src, const std::string& dst,
                                       const struct stat& st) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return failure(src, false);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    Failure f = failure(dst, true);
    ::close(in);
    return f;
  }
  std::optional<Failure> result;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!copyFileContents(in, out) || ::fchmod(out, st.st_mode & 07777) != 0 ||
      ::futimens(out, times) != 0) {
    result = failure(dst, true);
  }
  ::close(in);
  if (::close(out) != 0 && !result) result = failure(dst, true);
  return result;
}

// Copies the tree at src to dst (which must not exist), keeping modes, times and symbolic links.
std::optional<Failure> copyTree(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return failure(src, false);
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
      if (n < 0) return failure(src, false);
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (::symlink(target.c_str(), dst.c_str()) != 0) return failure(dst, true);
    setTimes(dst, st, AT_SYMLINK_NOFOLLOW);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    // Private while it fills; the real mode is set once the contents are in.
    if (::mkdir(dst.c_str(), 0700) != 0) return failure(dst, true);
    DIR* dir = ::opendir(src.c_str());
    if (!dir) return failure(src, false);
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    int readErr = errno;
    ::closedir(dir);
    if (readErr) return failure(src, false, readErr);
    for (const auto& n : names) {
      if (auto f = copyTree(path::join(src, n), path::join(dst, n))) return f;
    }
    if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) return failure(dst, true);
    setTimes(dst, st, 0);
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return copyRegularFile(src, dst, st);
  if (S_ISFIFO(st.st_mode)) {
    if (::mkfifo(dst.c_str(), st.st_mode & 07777) != 0) return failure(dst, true);
    return std::nullopt;
  }
  return failure(src, false, ENOTSUP);  // sockets and devices are not copied
}

// rename without replacing: fails with EEXIST when something is at dst.
int renameNoReplace(const std::string& src, const std::string& dst) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: check, then rename (a small race we cannot close there).
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0) return EEXIST;
  return ::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
}

// Copies src beside dst under a hidden name and returns that name.
std::optional<std::string> copyBeside(const std::string& src, const std::string& dst,
                                      const char* kind, Failure* f) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = hiddenSibling(dst, kind);
    auto copied = copyTree(src, temp);
    if (!copied) return temp;
    if (copied->err == EEXIST && copied->path == temp) continue;  // name taken: try another
    removeTree(temp);
    *f = *copied;
    // The place that refused us is the destination, whatever hidden name we tried there.
    if (f->path.rfind(temp, 0) == 0) f->path = dst;
    return std::nullopt;
  }
  *f = failure(dst, true, EEXIST);
  return std::nullopt;
}

}  // namespace

bool FileManager::moveItemAtPath(const std::string& src, const std::string& dst, ErrorPtr* error) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) {
    report(error, failure(src, false));
    return false;
  }
  int err = renameNoReplace(src, dst);
  if (err == 0) return true;
  if (err != EXDEV) {
    report(error, failure(err == ENOENT ? src : dst, true, err));
    return false;
  }
  // Another file system: copy under a hidden name beside dst, put it in place, drop the source.
  Failure f;
  auto temp = copyBeside(src, dst, "corvane-move", &f);
  if (!temp) {
    report(error, f);
    return false;
  }
  if ((err = renameNoReplace(*temp, dst)) != 0) {
    removeTree(*temp);
    report(error, failure(dst, true, err));
    return false;
  }
  if (auto removed = removeTree(src)) {
    report(error, *removed);
    return false;
  }
  return true;
}

bool FileManager::copyItemAtPath(const std::string& src, const std::string& dst, ErrorPtr* error) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) {
    report(error, failure(src, false));
    return false;
  }
  if (::lstat(dst.c_str(), &st) == 0) {
    report(error, failure(dst, true, EEXIST));
    return false;
  }
  if (auto f = copyTree(src, dst)) {
    // Never leave half a copy behind.
    if (!(f->err == EEXIST && f->path == dst)) removeTree(dst);
    report(error, *f);
    return false;
  }
  return true;
}

bool FileManager::replaceItemAtPath(const std::string& original, const std::string& newItem,
                                    std::string* resultingPath, ErrorPtr* error) {
  struct stat st;
  if (::lstat(newItem.c_str(), &st) != 0) {
    report(error, failure(newItem, false));
    return false;
  }
  if (::lstat(original.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      report(error, failure(original, true));
      return false;
    }
    // Nothing to exchange with: a move (itself atomic at the destination) puts it in place.
    if (!moveItemAtPath(newItem, original, error)) return false;
    if (resultingPath) *resultingPath = original;
    return true;
  }

  std::string incoming = newItem;  // what gets exchanged with original
  std::optional<std::string> stagedCopy;
  for (;;) {
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, original.c_str(), RENAME_EXCHANGE) == 0)
      break;
    int err = errno;
    if (err == EXDEV && !stagedCopy) {
      // Different file systems: stage a full copy beside original, then exchange with that.
      Failure f;
      stagedCopy = copyBeside(newItem, original, "corvane-swap", &f);
      if (!stagedCopy) {
        report(error, f);
        return false;
      }
      incoming = *stagedCopy;
      continue;
    }
    if (err == EINVAL || err == ENOSYS) {
      // The file system cannot exchange. Fall back to two renames, which leaves original
      // missing for the moment between them; the old item is put back if the second fails.
      std::string backup = hiddenSibling(original, "corvane-old");
      if (::rename(original.c_str(), backup.c_str()) != 0) {
        err = errno;
      } else if (::rename(incoming.c_str(), original.c_str()) != 0) {
        err = errno;
        ::rename(backup.c_str(), original.c_str());
      } else {
        incoming = backup;  // the old item, to be removed below
        break;
      }
    }
    if (stagedCopy) removeTree(*stagedCopy);
    report(error, failure(original, true, err));
    return false;
  }

  // incoming now holds the old item; a staged copy leaves the new item's source behind too.
  // original is complete either way, so a failed clean-up is only worth a warning.
  for (const std::string* leftover :
       std::initializer_list<const std::string*>{&incoming, stagedCopy ? &newItem : nullptr}) {
    if (!leftover) continue;
    if (auto f = removeTree(*leftover)) {
      NPLogWarn("%s: could not remove %@ after replacing %@: %@", NP_FUNCTION, *leftover, original,
                Error::fromErrno(f->err, f->path, true));
    }
  }
  if (resultingPath) *resultingPath = original;
  return true;
}

}  // namespace foundation
