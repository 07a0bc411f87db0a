/*
 * Gathers and checks what execve takes. prepare() copies arguments and environment into strings of
 * its own, refuses texts a C string cannot carry, resolves the program and only then builds the
 * pointer arrays over the finished strings. startError() words an errno for the caller.
 */
#include "Platform/System/ExecImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace sys::detail {

namespace {

// A C string ends at its first NUL, so execve would silently see a shortened text.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Directories can pass the X_OK test too, hence the check for a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// execvp's search, done here so the child only has to call execve.
std::optional<std::string> lookUp(const std::string& program) {
  // A name with a slash is not checked here; a wrong one shows only when execve fails.
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string_view dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  // An empty entry means the current directory: "/opt/bin::/bin" tries /opt/bin, then ".", then
  // /bin.
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// The pointers hold only while texts is left unchanged; the extra slot is the null that ends the
// array for execve.
std::vector<char*> pointersInto(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<ExecImage> ExecImage::prepare(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const ProcessOptions& options, int* err) {
  ExecImage image;
  // argv[0] is the name as given, not the resolved path.
  image.args_.push_back(program);
  image.args_.insert(image.args_.end(), arguments.begin(), arguments.end());
  if (options.environment) {
    image.env_ = *options.environment;
  } else {
    for (char** e = environ; e && *e; ++e) image.env_.emplace_back(*e);
  }
  bool nul = holdsNul(program) || (options.workingDirectory && holdsNul(*options.workingDirectory));
  for (const auto& t : image.args_) nul = nul || holdsNul(t);
  for (const auto& t : image.env_) nul = nul || holdsNul(t);
  if (program.empty() || nul) {
    *err = EINVAL;
    return std::nullopt;
  }
  auto path = lookUp(program);
  if (!path) {
    *err = ENOENT;
    return std::nullopt;
  }
  image.path_ = *path;
  // Built last, since adding strings could move them. Returning the image keeps the pointers
  // valid: moving a vector hands over its buffer, and the strings inside stay where they are.
  image.argv_ = pointersInto(image.args_);
  image.envp_ = pointersInto(image.env_);
  return image;
}

foundation::ErrorPtr startError(const std::string& program, int err) {
  return foundation::Error::make(
      foundation::NSPOSIXErrorDomain, err,
      {{foundation::NSLocalizedDescriptionKey,
        "The program \"" + program + "\" could not be started: " + std::strerror(err)}});
}

}  // namespace sys::detail
