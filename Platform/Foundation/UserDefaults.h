// The per-user settings store of one bundle identifier.
//
// Stored settings live in one XML property list per bundle identifier:
// $XDG_CONFIG_HOME (default ~/.config)/<bundle identifier>.plist. Registered defaults are held
// in memory only and answer for keys that have no stored value. A missing settings file is an
// empty store (the first run). A file that cannot be read (not a property list, no dictionary at
// its root, a symbolic link, a file of another user) is never replaced: the store runs on the
// defaults with one error line, and a write keeps its value in memory for the run, with an
// error line, leaving the file as it is.
//
// Every write is saved at once, as a read-modify-write of that one key, so two stores of the
// same identifier (two processes, say) do not undo each other's other keys; the new file is
// written beside the old one and renamed over it, so a reader never sees half a file.
// synchronize() re-reads the file. Dates are kept to the whole second, as XML property lists
// keep them. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // The text, absent when the value is missing or not a text.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // The platform's reading: a boolean as is, a number true when not zero, the texts "YES",
  // "true" and "1" (any case) true; false for everything else and when absent.
  bool boolForKey(const std::string& key) const;
  std::optional<Date> dateForKey(const std::string& key) const;

  // A null value removes the key. Values that are not property-list values (errors, objects)
  // are refused with an error log line and not stored.
  void setObject(const std::string& key, Value value);
  void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
  void setDate(const std::string& key, Date value) { setObject(key, Value(value)); }
  void removeObjectForKey(const std::string& key);
  // Removes every key given with one write of the file (none when the file holds none of them).
  void removeObjectsForKeys(const std::vector<std::string>& keys);

  // Adds to the registered defaults (a key registered again takes the new value).
  void registerDefaults(const Dictionary& defaults);
  // Re-reads the settings file; false (keeping the values in memory) when it cannot be read.
  bool synchronize();

  const std::string& bundleIdentifier() const { return identifier_; }
  const std::string& path() const { return path_; }

 private:
  enum class FileState { Missing, Read, Unreadable };
  FileState readFile(Dictionary* out) const;
  void writeKey(const std::string& key, const Value* value);
  // Applies changes (a null value removes its key) to the file as it is now, in one write.
  void writeKeys(const std::vector<std::pair<std::string, const Value*>>& changes);

  std::string identifier_;
  std::string path_;
  mutable std::mutex mutex_;
  Dictionary stored_;
  Dictionary registered_;
};

}  // namespace foundation
