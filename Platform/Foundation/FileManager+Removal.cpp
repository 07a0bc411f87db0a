// Removal of files and whole trees, never through a symbolic link, at any depth: a folder is
// emptied with at most kDeepest folders open at once, and a folder nested deeper than that is
// first moved up into the tree's top folder under a hidden name, to be emptied from there, so
// neither the descriptors held nor the paths used grow with the depth of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileManagerInternal.h"

namespace foundation {

namespace filemanager_detail {
namespace {

constexpr int kDeepest = 64;
// Far more than any path can be deep (each pass takes kDeepest - 1 levels off the deepest branch);
// bounds the work when something keeps adding to the tree while it is removed.
constexpr int kMostPasses = 4096;

std::string hiddenName() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".corvane-removing-";
  for (int i = 0; i < 8; ++i) name += alphabet[rng() % 62];
  return name;
}

struct Pass {
  int top;          // the tree's top folder, where too deep folders are moved
  bool progressed;  // something was removed or moved up in this pass
};

// Empties the folder dirfd (shown as shown), depth levels below the top, and closes dirfd.
std::optional<Failure> emptyFolder(int dirfd, const std::string& shown, int depth, Pass& pass) {
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    Failure f = failure(shown, true);
    ::close(dirfd);
    return f;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  std::optional<Failure> result;
  if (errno != 0) result = failure(shown, true);
  const int fd = ::dirfd(dir);
  for (const auto& name : names) {
    if (result) break;
    const std::string child = path::join(shown, name);
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = failure(child, true);
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(fd, name.c_str(), 0) != 0) result = failure(child, true);
      pass.progressed = true;
      continue;
    }
    if (depth + 1 >= kDeepest) {
      // Too deep to open one more: moved up to the top, emptied in a later pass.
      int err = EEXIST;
      for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        err = ::renameat2(fd, name.c_str(), pass.top, hiddenName().c_str(), RENAME_NOREPLACE) == 0
                  ? 0
                  : errno;
      }
      if (err != 0) result = failure(child, true, err);
      pass.progressed = true;
      continue;
    }
    const int childfd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childfd < 0) {
      result = failure(child, true);
      break;
    }
    if ((result = emptyFolder(childfd, child, depth + 1, pass))) break;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) result = failure(child, true);
    pass.progressed = true;
  }
  ::closedir(dir);
  return result;
}

}  // namespace

std::optional<Failure> removeTree(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return failure(p, true);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) != 0) return failure(p, true);
    return std::nullopt;
  }
  const int top = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return failure(p, true);
  // Each pass empties kDeepest levels and moves what lies deeper up to the top; a pass that
  // neither removes nor moves anything leaves the folder as it is (and its error below).
  std::optional<Failure> result;
  Pass pass{top, true};
  for (int passes = 0; pass.progressed && passes < kMostPasses; ++passes) {
    pass.progressed = false;
    const int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      result = failure(p, true);
      break;
    }
    if ((result = emptyFolder(fd, p, 0, pass))) break;
  }
  ::close(top);
  if (result) return result;
  if (::rmdir(p.c_str()) != 0) return failure(p, true);
  return std::nullopt;
}

}  // namespace filemanager_detail

using namespace filemanager_detail;

bool FileManager::removeItemAtPath(const std::string& path, ErrorPtr* error) {
  if (auto f = removeTree(path)) {
    report(error, *f);
    return false;
  }
  return true;
}

}  // namespace foundation
