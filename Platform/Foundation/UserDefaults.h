// The per-user settings store of one bundle identifier.
//
// Stored settings live in one XML property list per bundle identifier:
// $XDG_CONFIG_HOME (default ~/.config)/<bundle identifier>.plist. Registered defaults are held
// in memory only and answer for keys that have no stored value. A missing or corrupt settings
// file gives an empty store and one log line; it is replaced on the next write.
// Every write is saved at once (atomically); synchronize() re-reads the file. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

namespace foundation {

class UserDefaults {
 public:
  // The store of the main bundle's identifier (see Bundle::mainBundle()), created once.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // A store for another identifier (tools and tests).
  static std::shared_ptr<UserDefaults> forBundleIdentifier(const std::string& identifier);
  // Forgets the shared store, so the next standardUserDefaults() reads the file again (tests).
  static void resetStandardUserDefaults();

  explicit UserDefaults(std::string bundleIdentifier);

  // Stored value, else registered default, else absent.
  std::optional<Value> objectForKey(const std::string& key) const;
  // Only the stored value, ignoring registered defaults.
  std::optional<Value> persistentObjectForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  // false when absent; the platform's reading of numbers and "YES"/"true" texts as booleans.
  bool boolForKey(const std::string& key) const;
  std::optional<Date> dateForKey(const std::string& key) const;

  void setObject(const std::string& key, Value value);
  void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
  void setDate(const std::string& key, Date value) { setObject(key, Value(value)); }
  void removeObjectForKey(const std::string& key);

  void registerDefaults(const Dictionary& defaults);
  bool synchronize();

  const std::string& bundleIdentifier() const { return identifier_; }
  std::string path() const;

 private:
  void load();
  bool save();

  std::string identifier_;
  mutable std::mutex mutex_;
  Dictionary stored_;
  Dictionary registered_;
};

}  // namespace foundation
