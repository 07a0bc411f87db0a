/*
 * Does file work with Linux system calls and reports failures as Cocoa-style errors. The tree
 * helpers return an optional Failure, empty on success, which the public methods pass to report()
 * and so to Error::fromErrno(). Atomic writes, and moves or replacements across file systems,
 * first build the new content under a temporary name in the destination's folder and then rename
 * it into place, because rename() cannot cross file systems. The path functions at the end work on
 * text alone, apart from expandTilde(), and the file operations rely on them to join and split
 * paths.
 */
#include "Platform/Foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"

namespace foundation {

namespace {

std::string errnoText(int err) {
  char buf[256];
  // GNU strerror_r: thread-safe, returns a pointer that may or may not be buf.
  return ::strerror_r(err, buf, sizeof buf);
}

std::string quotedName(const std::string& p) {
  return "\u201c" + path::lastComponent(p) + "\u201d";
}

// Both quoted names come from p, so p must be the path that failed: "/a/b/c.txt" gives the file
// "c.txt" and the folder "b".
std::string describeFailure(long code, const std::string& p) {
  const std::string name = quotedName(p);
  const std::string folder = quotedName(path::deletingLastComponent(p));
  switch (code) {
    case NSFileNoSuchFileError:
      return "The file " + name + " doesn\u2019t exist.";
    case NSFileWriteNoPermissionError:
      return "You don\u2019t have permission to save the file " + name + " in the folder " +
             folder + ".";
    case NSFileReadNoPermissionError:
      return "The file " + name +
             " couldn\u2019t be opened because you don\u2019t have permission to view it.";
    case NSFileWriteFileExistsError:
      return "The file " + name + " couldn\u2019t be saved in the folder " + folder +
             " because a file with the same name already exists.";
    case NSFileWriteUnknownError:
      return "The file " + name + " couldn\u2019t be saved in the folder " + folder + ".";
    case NSFileWriteOutOfSpaceError:
      return "The file " + name + " couldn\u2019t be saved in the folder " + folder +
             " because there isn\u2019t enough space.";
    default:
      return "The file " + name + " couldn\u2019t be opened.";
  }
}

// The failure of one system call: what the caller turns into an error object.
struct Failure {
  int err = 0;
  std::string path;
  // Selects the write or the read variant of the error code where errno alone does not decide it.
  bool writing = false;
};

// The default argument reads errno at the moment of the call. Call this before close() or anything
// else that may change errno, or pass a code saved earlier.
Failure failure(const std::string& p, bool writing, int err = errno) {
  return {err, p, writing};
}

void report(ErrorPtr* error, const Failure& f) {
  setError(error, Error::fromErrno(f.err, f.path, f.writing));
}

// The value is read once, on the first call, and kept; a later umask() in the process is not seen
// here.
mode_t processUmask() {
  // umask(2) can only be read by changing it, which races with other threads; the kernel shows it.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      // The value is octal text: "Umask:", a tab and "0022" gives 022, as stoul() skips the tab.
      // Without such a line the usual 022 is assumed.
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

std::string randomTag() {
  // One generator per thread, so no lock is needed. Eight characters out of 62 make a clash
  // unlikely, not impossible; copyBeside() still handles a taken name.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += alphabet[rng() % 62];
  return tag;
}

// A hidden sibling name for path: "<folder>/.<name>.<kind>-XXXXXXXX".
std::string hiddenSibling(const std::string& p, const char* kind) {
  // A bare name has no folder part and means the current folder. Staying in the item's own folder
  // is what lets a later rename() work without crossing file systems.
  std::string folder = path::deletingLastComponent(p);
  if (folder.empty()) folder = ".";
  return path::join(folder, "." + path::lastComponent(p) + "." + kind + "-" + randomTag());
}

// With AT_SYMLINK_NOFOLLOW the times go to a link itself instead of its target. copyTree() ignores
// the result, so times on links and folders are best effort.
bool setTimes(const std::string& p, const struct stat& st, int flags) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, p.c_str(), times, flags) == 0;
}

bool copyFileContents(int in, int out) {
  for (;;) {
    // The null offsets make the call use and advance the descriptors' own positions. Each round
    // therefore continues where the last one stopped, and so does the read and write loop below if
    // it has to take over midway.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // These codes say that this pair of files cannot be served this way, so the plain loop may
    // still succeed. Other errors are final.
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
    // write() may accept only a part: if 40000 of 65536 bytes are taken, the next round writes the
    // remaining 25536 from offset 40000.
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
  // O_EXCL turns an existing destination into EEXIST instead of overwriting it; callers use that
  // to tell a taken name from a copy of their own. The file stays private until its content is
  // complete.
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    Failure f = failure(dst, true);
    ::close(in);
    return f;
  }
  std::optional<Failure> result;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // The order matters: writing changes the modification time and can clear set-user-ID bits, so
  // mode and times are set after the content.
  if (!copyFileContents(in, out) || ::fchmod(out, st.st_mode & 07777) != 0 ||
      ::futimens(out, times) != 0) {
    result = failure(dst, true);
  }
  ::close(in);
  // close() can be the first call to report a delayed write error. An earlier failure takes
  // precedence.
  if (::close(out) != 0 && !result) result = failure(dst, true);
  return result;
}

// Copies the tree at src to dst (which must not exist), keeping modes, times and symbolic links.
std::optional<Failure> copyTree(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return failure(src, false);
  if (S_ISLNK(st.st_mode)) {
    // One byte more than the reported length, so a result shorter than the buffer proves that
    // nothing was cut: a target of 10 bytes gets 11. Some links, such as those in /proc, report
    // size 0; for them the buffer doubles until the target fits.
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
    // The names are collected and the folder is closed before the recursion, so a deep tree does
    // not keep one descriptor open per level.
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error; only errno tells them apart. It is
    // cleared first and saved before closedir() can change it.
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    int readErr = errno;
    ::closedir(dir);
    if (readErr) return failure(src, false, readErr);
    // The first failure ends the copy and leaves a partial tree at dst; copyBeside() and
    // copyItemAtPath() remove it.
    for (const auto& n : names) {
      if (auto f = copyTree(path::join(src, n), path::join(dst, n))) return f;
    }
    // Set after the children, because a folder with mode 0555 could not be filled by an ordinary
    // user. The times come last, since adding entries changes them.
    if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) return failure(dst, true);
    setTimes(dst, st, 0);
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return copyRegularFile(src, dst, st);
  // A FIFO is made anew and never opened: opening it for reading would block until a writer
  // appears.
  if (S_ISFIFO(st.st_mode)) {
    if (::mkfifo(dst.c_str(), st.st_mode & 07777) != 0) return failure(dst, true);
    return std::nullopt;
  }
  return failure(src, false, ENOTSUP);  // sockets and devices are not copied
}

// Removes name inside the folder dirfd without ever following a symbolic link.
std::optional<Failure> removeAt(int dirfd, const char* name, const std::string& shown) {
  // The work is done relative to dirfd; shown is only the readable path for error reports.
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failure(shown, true);
  if (S_ISDIR(st.st_mode)) {
    // If the folder is exchanged for a symbolic link after the check above, O_NOFOLLOW makes the
    // open fail instead of leading the removal into the link's target.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(shown, true);
    // On success the stream owns fd and closedir() closes it; only on failure must fd be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      Failure f = failure(shown, true);
      ::close(fd);
      return f;
    }
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    std::optional<Failure> result;
    for (const auto& n : names) {
      // The children are addressed through the open folder, so renaming a parent meanwhile cannot
      // redirect the removal. The first failure ends the loop; entries already removed stay
      // removed.
      if ((result = removeAt(::dirfd(dir), n.c_str(), path::join(shown, n)))) break;
    }
    ::closedir(dir);
    if (result) return result;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return failure(shown, true);
    return std::nullopt;
  }
  if (::unlinkat(dirfd, name, 0) != 0) return failure(shown, true);
  return std::nullopt;
}

std::optional<Failure> removeTree(const std::string& p) {
  // A missing item is a failure with ENOENT here, not a success.
  return removeAt(AT_FDCWD, p.c_str(), p);
}

// rename without replacing: fails with EEXIST when something is at dst.
int renameNoReplace(const std::string& src, const std::string& dst) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Returns the error code itself, 0 for success. EINVAL and ENOSYS mean that the flag or the call
  // is not supported, so only they lead to the fallback.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: check, then rename (a small race we cannot close there).
  struct stat st;
  // lstat() also finds a symbolic link whose target is missing, so such a link is not overwritten.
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
    // EEXIST at temp itself means that the item there belongs to someone else, so it must not be
    // removed. With EEXIST deeper in the tree, temp is this call's own copy, and the general path
    // below cleans it up.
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

// Maps errno to a Cocoa code and keeps the original as the underlying error. EACCES on "/a/b.txt"
// with writing set gives code 513, a description that names "b.txt" and "a", and an
// NSPOSIXErrorDomain error with code 13 inside.
ErrorPtr Error::fromErrno(int err, const std::string& path, bool writing) {
  long code;
  switch (err) {
    case ENOENT:
    // A path that runs through something other than a folder cannot lead to a file, so it is
    // reported like a missing one.
    case ENOTDIR:
      code = NSFileNoSuchFileError;
      break;
    case EEXIST:
    case ENOTEMPTY:
      code = NSFileWriteFileExistsError;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError;
      break;
    case ENOSPC:
    case EDQUOT:
      code = NSFileWriteOutOfSpaceError;
      break;
    default:
      code = writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
      break;
  }
  Dictionary underlying{{NSLocalizedDescriptionKey, Value(errnoText(err))}};
  Dictionary info{
      {NSFilePathErrorKey, Value(path)},
      {NSLocalizedDescriptionKey, Value(describeFailure(code, path))},
      {NSUnderlyingErrorKey, Value(Error::make(NSPOSIXErrorDomain, err, std::move(underlying)))},
  };
  return Error::make(NSCocoaErrorDomain, code, std::move(info));
}

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const {
  return fileExistsAtPath(path, nullptr);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  // stat() follows links, so a link with a missing target counts as absent. *isDirectory is
  // written only when the item exists; callers should initialise it.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::isRegularFile(const std::string& path) const {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        ErrorPtr* error) {
  if (path.empty()) {
    report(error, failure(path, true, ENOENT));
    return false;
  }
  if (!withIntermediateDirectories) {
    // Here an existing folder is a failure with EEXIST, unlike in the branch below.
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    report(error, failure(path, true));
    return false;
  }
  // Create every missing component from the top down; existing folders are fine.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a" and then, with pos at npos,
    // the whole path. Prefixes that end in a slash, from "a//b" or "/a/", are skipped because the
    // same folder was already handled without it.
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    // Saved because stat() may overwrite errno. EEXIST is accepted only if a folder, or a link to
    // one, is there; a file in the way is reported with its own prefix.
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    report(error, failure(prefix, true, err));
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(
    const std::string& path, ErrorPtr* error) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    report(error, failure(path, false));
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  int err = errno;
  ::closedir(dir);
  if (err) {
    report(error, failure(path, false, err));
    return std::nullopt;
  }
  // readdir() gives the names in no defined order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileManager::moveItemAtPath(const std::string& src, const std::string& dst, ErrorPtr* error) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) {
    report(error, failure(src, false));
    return false;
  }
  // An existing item at dst is not replaced; the move fails with EEXIST. Only EXDEV leads on to
  // copying.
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
  // Something may have appeared at dst during the copy, so this rename must refuse to replace as
  // well.
  if ((err = renameNoReplace(*temp, dst)) != 0) {
    removeTree(*temp);
    report(error, failure(dst, true, err));
    return false;
  }
  // The source goes only once dst is complete. If its removal fails, the method returns false with
  // dst already in place.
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

bool FileManager::removeItemAtPath(const std::string& path, ErrorPtr* error) {
  if (auto f = removeTree(path)) {
    report(error, *f);
    return false;
  }
  return true;
}

// Puts newItem in the place of original and removes the old item. The preferred way is one atomic
// exchange of the two names, so original is present throughout; a missing original turns the call
// into a move.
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
    // Staging happens at most once: a second EXDEV, now with the staged copy, falls through to the
    // error below.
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
    // Only the staged copy is dropped on failure; newItem is left to the caller.
    if (stagedCopy) removeTree(*stagedCopy);
    report(error, failure(original, true, err));
    return false;
  }

  // incoming now holds the old item; a staged copy leaves the new item's source behind too.
  // original is complete either way, so a failed clean-up is only worth a warning.
  for (const std::string* leftover :
       std::initializer_list<const std::string*>{&incoming, stagedCopy ? &newItem : nullptr}) {
    // After a direct exchange incoming is the path of newItem, which now holds the old item. With
    // a staged copy it is the staged path, and newItem is removed as well. After the two renames
    // it is the backup.
    if (!leftover) continue;
    if (auto f = removeTree(*leftover)) {
      NPLogWarn("%s: could not remove %@ after replacing %@: %@", NP_FUNCTION, *leftover, original,
                Error::fromErrno(f->err, f->path, true));
    }
  }
  if (resultingPath) *resultingPath = original;
  return true;
}

namespace {

// Everything the descriptor reads, which it owns and closes; refuses a folder.
std::optional<Data> readAll(int fd, const std::string& path, ErrorPtr* error) {
  struct stat st;
  // open() for reading succeeds on a folder, so the type is checked here before any read.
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
      // Taken before close(), which may change errno.
      Failure f = failure(path, false);
      ::close(fd);
      report(error, f);
      return std::nullopt;
    }
    // Reading until read() returns 0, rather than trusting the reported size, also suits files in
    // /proc that report size 0.
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<Data> FileManager::contentsAtPath(const std::string& path, ErrorPtr* error) const {
  // Follows symbolic links and accepts a file of any owner, unlike contentsOfOwnFileAtPath().
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report(error, failure(path, false));
    return std::nullopt;
  }
  return readAll(fd, path, error);
}

// Opens a regular file that belongs to the effective user and is not itself a symbolic link. The
// caller must close the returned descriptor; -1 means failure. The mode 0600 matters only when
// flags ask for creation.
int FileManager::openOwnFile(const std::string& path, int flags, ErrorPtr* error) {
  // O_NONBLOCK: a FIFO planted in the file's place must not hang the open.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    report(error, failure(path, (flags & O_ACCMODE) != O_RDONLY));
    return -1;
  }
  struct stat st;
  // The checks use the open descriptor, not the path, so they apply to the very file that will be
  // read or written.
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

// Writes a temporary file in the same folder, syncs it and renames it over path, so a reader finds
// either the old content or the whole new one.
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
  // mkstemp() creates its file with mode 0600, so the usual mode is worked out by hand: 0666 with
  // umask 022 gives 0644.
  mode_t mode = 0666 & ~processUmask();
  // The item that is replaced, not what a link there points to.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    // Only root may give a file away. The owner is set before the mode, because changing the owner
    // can clear set-user-ID bits.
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
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // After a failure the later steps are skipped, so errno still belongs to the step that failed;
  // close() could overwrite it.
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
  // Failing to open or sync the folder does not change the result, as the new file is already in
  // place.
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

std::optional<std::uint64_t> FileManager::fileSizeAtPath(const std::string& path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

namespace path {

namespace {
// "/a/b//" gives "/a/b" and "///" gives "/"; an empty text stays empty.
std::string stripTrailingSlashes(const std::string& p) {
  std::size_t end = p.find_last_not_of('/');
  if (end == std::string::npos) return p.empty() ? p : "/";
  return p.substr(0, end + 1);
}
}  // namespace

// Leading slashes of b are dropped, so an absolute b still lands below a: "/a/" and "/b" give
// "/a/b". With an empty a, b comes back unchanged; with an empty b, a loses its trailing slashes.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  std::size_t start = b.find_first_not_of('/');
  std::string tail = start == std::string::npos ? std::string() : b.substr(start);
  std::string head = stripTrailingSlashes(a);
  if (tail.empty()) return head;
  return head == "/" ? "/" + tail : head + "/" + tail;
}

std::string lastComponent(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  if (s == "/") return s;
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string deletingLastComponent(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  if (s == "/") return s;
  std::size_t slash = s.rfind('/');
  // An empty result means that there is no folder part; code that needs a real folder replaces it
  // with ".". "/a" gives "/" and "a//b" gives "a".
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return stripTrailingSlashes(s.substr(0, slash));
}

std::string extension(const std::string& p) {
  std::string name = lastComponent(p);
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0 || name == "/") return "";
  // Only the last dot counts: "a.tar.gz" gives "gz", and "name." gives an empty text.
  return name.substr(dot + 1);
}

std::string appendingExtension(const std::string& p, const std::string& ext) {
  if (ext.empty()) return p;
  return stripTrailingSlashes(p) + "." + ext;
}

std::string deletingExtension(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  std::string ext = extension(s);
  // "name." has an empty extension but still loses its dot: 5 - 0 - 1 leaves 4 characters. "a.txt"
  // keeps 5 - 3 - 1 = 1.
  if (ext.empty() && (s.empty() || s.back() != '.')) return s;
  return s.substr(0, s.size() - ext.size() - 1);
}

std::string expandTilde(const std::string& p) {
  if (p.empty() || p[0] != '~') return p;
  std::size_t slash = p.find('/');
  // "~build/x" has its slash at 6, so the user is the 5 characters "build" and the rest is "/x".
  // An unknown user leaves the text unchanged.
  std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : p.substr(slash);
  std::string home;
  if (user.empty()) {
    home = SearchPaths::homeDirectory();
  } else {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (::getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &found) != 0 || !found) return p;
    // pw_dir points into buf, so it is copied before buf goes out of scope.
    home = found->pw_dir;
  }
  return rest.empty() ? home : join(home, rest);
}

}  // namespace path

}  // namespace foundation
