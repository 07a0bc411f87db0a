/*
 * Asks the security framework whether a path is translocated and where the original lies. Each
 * query copies the configured library path under a mutex, then loads the library, calls its two
 * functions and unloads it.
 */
#include "Platform/System/Translocation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace sys {

namespace {

using IsTranslocatedFunction = bool (*)(const char*, bool*, void**);
using CreateOriginalPathFunction = char* (*)(const char*, void**);

std::mutex frameworkMutex;
std::string frameworkPath = SecurityFrameworkPath;

// Returns a copy, so the mutex is not held while the library loads and runs; a path set meanwhile
// affects later queries only.
std::string currentFrameworkPath() {
  std::lock_guard lock(frameworkMutex);
  return frameworkPath;
}

}  // namespace

void setSecurityFrameworkPath(std::optional<std::string> path) {
  std::lock_guard lock(frameworkMutex);
  frameworkPath = path.value_or(SecurityFrameworkPath);
}

bool isTranslocated(const std::string& path, std::string* originalPath) {
  void* framework = ::dlopen(currentFrameworkPath().c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!framework) return false;
  auto isTranslocatedURL = reinterpret_cast<IsTranslocatedFunction>(
      ::dlsym(framework, "SecTranslocateIsTranslocatedURL"));
  auto createOriginalPath = reinterpret_cast<CreateOriginalPathFunction>(
      ::dlsym(framework, "SecTranslocateCreateOriginalPathForURL"));

  bool translocated = false;
  // Both functions must be found before either is called.
  if (isTranslocatedURL && createOriginalPath &&
      isTranslocatedURL(path.c_str(), &translocated, nullptr) && translocated) {
    char* original = createOriginalPath(path.c_str(), nullptr);
    // A translocated bundle without a known original counts as not translocated, and *originalPath
    // stays untouched.
    translocated = original != nullptr;
    if (original && originalPath) *originalPath = original;
    std::free(original);
  } else {
    translocated = false;
  }
  ::dlclose(framework);
  return translocated;
}

}  // namespace sys
