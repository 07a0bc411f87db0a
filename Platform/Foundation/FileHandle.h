// A file opened for reading, read sequentially from its start.
//
// The handle owns its descriptor and closes it when it goes. Reads block the calling thread;
// one thread at a time. Failures come back as NSCocoaErrorDomain errors with the path, like the
// file manager's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace foundation {

class FileHandle {
 public:
  // A handle on the file at path, positioned at its start; null when it cannot be opened.
  static std::unique_ptr<FileHandle> fileHandleForReadingAtPath(const std::string& path,
                                                                ErrorPtr* error = nullptr);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Reads up to length bytes from the current position into buffer: fewer only at the end of
  // the file, 0 once the end is reached. Absent, with *error, when the system reports a read
  // error (the position is then unknown).
  std::optional<std::size_t> readUpToLength(void* buffer, std::size_t length,
                                            ErrorPtr* error = nullptr);

  const std::string& path() const { return path_; }

 private:
  FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace foundation
