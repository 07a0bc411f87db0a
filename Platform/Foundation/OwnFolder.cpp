#include "Platform/Foundation/OwnFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace foundation {

std::string ownFolderProblem(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "cannot be examined";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to user " + std::to_string(st.st_uid);
  return "";
}

ErrorPtr ownFolderError(const std::string& path, const std::string& problem) {
  return Error::make(
      NSCocoaErrorDomain, NSFileWriteNoPermissionError,
      Dictionary{{NSFilePathErrorKey, Value(path)},
                 {NSLocalizedDescriptionKey, Value("The folder \u201c" + path + "\u201d " +
                                                   problem + ", so nothing is written into it.")},
                 {NSUnderlyingErrorKey, Value(Error::make(NSPOSIXErrorDomain, EPERM))}});
}

}  // namespace foundation
