// The FileManager's error objects, its queries, and the making and listing of folders. Copying,
// moving and replacing are in FileManager+Copying.cpp, removal in FileManager+Removal.cpp,
// reading and writing whole files in FileManager+Contents.cpp, path texts in FileManager+Paths.cpp.
#include "Platform/Foundation/FileManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Foundation/FileManagerInternal.h"

namespace foundation {

using namespace filemanager_detail;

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

std::optional<std::uint64_t> FileManager::fileSizeAtPath(const std::string& path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace foundation
