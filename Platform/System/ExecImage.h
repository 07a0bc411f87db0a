// What execve needs, prepared before any fork: after fork in a threaded process only
// async-signal-safe calls are allowed, so nothing may be allocated there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/System/Process.h"

namespace sys::detail {

class ExecImage {
 public:
  // Resolves program (PATH lookup when it has no "/") and builds argv and envp. Absent with the
  // errno in *err when a text holds a NUL (EINVAL) or the program cannot be found (ENOENT).
  static std::optional<ExecImage> prepare(const std::string& program,
                                          const std::vector<std::string>& arguments,
                                          const ProcessOptions& options, int* err);

  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;
  ExecImage(ExecImage&&) = default;

  const char* path() const { return path_.c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  ExecImage() = default;

  std::string path_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The error for a program that could not be started.
foundation::ErrorPtr startError(const std::string& program, int err);

}  // namespace sys::detail
