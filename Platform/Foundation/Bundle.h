// Bundles: folders Name.app/Contents/{Info.plist, MacOS/<executable>, Resources/}.
// A Bundle is immutable: its information is read once, when it is opened. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

namespace foundation {

class Bundle {
 public:
  // The bundle that holds the running executable (found from /proc/self/exe: .../Contents/MacOS/x).
  // When the executable does not lie in a bundle (tools, tests) the main bundle is the
  // executable's folder with an empty information dictionary, unless setMainBundlePath() chose one.
  static std::shared_ptr<Bundle> mainBundle();
  static void setMainBundlePath(const std::string& bundlePath);  // tests and tools

  // A bundle at path, or null when no bundle can be opened there (no folder, or a folder whose
  // Contents/Info.plist is missing or not a dictionary).
  static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

  // The bundle folder that holds an executable at X/Contents/MacOS/<exe>, or absent.
  static std::optional<std::string> bundlePathForExecutable(const std::string& executablePath);

  const std::string& bundlePath() const { return path_; }
  const Dictionary& infoDictionary() const { return info_; }
  std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;
  std::optional<std::string> bundleIdentifier() const;
  std::string resourcePath() const;    // Contents/Resources
  std::string executablePath() const;  // Contents/MacOS/<CFBundleExecutable>, empty without one
  // Resources/<name>.<type>, when that file exists.
  std::optional<std::string> pathForResource(const std::string& name,
                                             const std::string& type) const;

  Bundle(std::string path, Dictionary info) : path_(std::move(path)), info_(std::move(info)) {}

 private:
  std::string path_;
  Dictionary info_;
};

}  // namespace foundation
