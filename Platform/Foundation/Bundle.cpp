/*
 * Opens application bundle folders and answers lookups in the dictionary read from their
 * Info.plist. The process-wide main bundle is derived from the running executable on first use, or
 * installed by setMainBundlePath(), and a mutex guards the pointer to it. Paths inside a bundle
 * are built by joining text onto its folder; of these lookups only pathForResource() checks the
 * disk.
 */
#include "Platform/Foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"

namespace foundation {

namespace {

std::mutex mainMutex;
std::shared_ptr<Bundle> mainBundleInstance;

std::optional<std::string> runningExecutable() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink() adds no terminator and cuts a long target without an error, so a result that fills
  // all 4096 bytes counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// The bundle at path, or a bundle without information when none can be opened there.
std::shared_ptr<Bundle> bundleOrPlainFolder(const std::string& path) {
  if (auto b = Bundle::bundleWithPath(path)) return b;
  return std::make_shared<Bundle>(path, Dictionary{});
}

}  // namespace

std::shared_ptr<Bundle> Bundle::mainBundle() {
  // The lock is held while the bundle is built, so threads that race on the first call get the
  // same instance.
  std::lock_guard lock(mainMutex);
  if (!mainBundleInstance) {
    auto exe = runningExecutable();
    if (auto folder = exe ? bundlePathForExecutable(*exe) : std::nullopt) {
      mainBundleInstance = bundleOrPlainFolder(*folder);
    } else {
      mainBundleInstance =
          std::make_shared<Bundle>(exe ? path::deletingLastComponent(*exe) : ".", Dictionary{});
    }
  }
  return mainBundleInstance;
}

void Bundle::setMainBundlePath(const std::string& bundlePath) {
  // Opened before the lock is taken, so reading the property list does not hold up mainBundle().
  auto bundle = bundleOrPlainFolder(bundlePath);
  std::lock_guard lock(mainMutex);
  mainBundleInstance = std::move(bundle);
}

std::optional<std::string> Bundle::bundlePathForExecutable(const std::string& executablePath) {
  std::string macos = path::deletingLastComponent(executablePath);
  std::string contents = path::deletingLastComponent(macos);
  if (path::lastComponent(macos) != "MacOS" || path::lastComponent(contents) != "Contents")
    return std::nullopt;
  std::string bundle = path::deletingLastComponent(contents);
  // "/Contents/MacOS/x" leaves "/" and "Contents/MacOS/x" leaves an empty text; neither names a
  // bundle folder. "/Apps/X.app/Contents/MacOS/x" gives "/Apps/X.app".
  if (bundle.empty() || bundle == "/") return std::nullopt;
  return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
  bool isDirectory = false;
  if (!FileManager::defaultManager().fileExistsAtPath(path, &isDirectory) || !isDirectory)
    return nullptr;
  auto info = PropertyList::readDictionary(path::join(path, "Contents/Info.plist"));
  if (!info) return nullptr;
  return std::make_shared<Bundle>(path, std::move(*info));
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  return info_.string(key);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  return info_.string("CFBundleIdentifier");
}

std::string Bundle::resourcePath() const {
  return path::join(path_, "Contents/Resources");
}

std::string Bundle::executablePath() const {
  auto name = info_.string("CFBundleExecutable");
  if (!name || name->empty()) return "";
  return path::join(path_, "Contents/MacOS/" + *name);
}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& type) const {
  // An empty type means that name is already complete: "icon" with "png" looks for "icon.png",
  // "icon.png" with "" for the same file.
  std::string file = path::join(resourcePath(), type.empty() ? name : name + "." + type);
  if (!FileManager::defaultManager().fileExistsAtPath(file)) return std::nullopt;
  return file;
}

}  // namespace foundation
