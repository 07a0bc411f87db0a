// Removal of files and whole trees, never through a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileManagerInternal.h"

namespace foundation {

namespace filemanager_detail {
namespace {

// Removes name inside the folder dirfd without ever following a symbolic link.
std::optional<Failure> removeAt(int dirfd, const char* name, const std::string& shown) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failure(shown, true);
  if (S_ISDIR(st.st_mode)) {
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(shown, true);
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

}  // namespace

std::optional<Failure> removeTree(const std::string& p) {
  return removeAt(AT_FDCWD, p.c_str(), p);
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
