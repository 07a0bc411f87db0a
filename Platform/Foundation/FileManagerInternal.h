// What the FileManager files share: the failure of one system call, turned into the caller's
// error object, and the removal of a tree without following links. Internal to
// Platform/Foundation; not a public interface.
#pragma once

#include <cerrno>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace foundation::filemanager_detail {

// The failure of one system call: what the caller turns into an error object.
struct Failure {
  int err = 0;
  std::string path;
  bool writing = false;
};

inline Failure failure(const std::string& p, bool writing, int err = errno) {
  return {err, p, writing};
}

inline void report(ErrorPtr* error, const Failure& f) {
  setError(error, Error::fromErrno(f.err, f.path, f.writing));
}

// Removes a file or a whole tree, never following a symbolic link.
std::optional<Failure> removeTree(const std::string& p);

}  // namespace foundation::filemanager_detail
