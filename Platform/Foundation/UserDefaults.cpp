#include "Platform/Foundation/UserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"

namespace foundation {

namespace {

constexpr const char* kFallbackIdentifier = "com.norvale.corvane.installer";

std::mutex sharedMutex;
std::shared_ptr<UserDefaults> sharedDefaults;

// Checks containers to full depth, so one null, error or object inside an array or dictionary
// disqualifies the whole value.
bool isPropertyListValue(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Error:
    case Value::Type::Object:
      return false;
    case Value::Type::Array:
      return std::all_of(v.asArray()->begin(), v.asArray()->end(), isPropertyListValue);
    case Value::Type::Dictionary:
      return std::all_of(v.asDictionary()->entries().begin(), v.asDictionary()->entries().end(),
                         [](const auto& e) { return isPropertyListValue(e.second); });
    default:
      return true;
  }
}

// What the file will give back: dates to the whole second.
Value asStored(const Value& v) {
  // Rounding before storing keeps the value in memory equal to the one a later read returns. floor
  // goes down for dates before 1970 too: 1.7 becomes 1 and -0.5 becomes -1. Containers are rebuilt
  // because a Value's contents are const.
  switch (v.type()) {
    case Value::Type::Date:
      return Value(Date{std::floor(v.asDate()->secondsSince1970)});
    case Value::Type::Array: {
      Array a;
      for (const auto& item : *v.asArray()) a.push_back(asStored(item));
      return Value(std::move(a));
    }
    case Value::Type::Dictionary: {
      Dictionary d;
      for (const auto& [k, item] : v.asDictionary()->entries()) d.set(k, asStored(item));
      return Value(std::move(d));
    }
    default:
      return v;
  }
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  // Held while the store is built, so two first callers get the same instance.
  std::lock_guard lock(sharedMutex);
  if (!sharedDefaults) {
    auto id = Bundle::mainBundle()->bundleIdentifier();
    sharedDefaults = std::make_shared<UserDefaults>(id && !id->empty() ? *id : kFallbackIdentifier);
  }
  return sharedDefaults;
}

std::shared_ptr<UserDefaults> UserDefaults::forBundleIdentifier(const std::string& identifier) {
  return std::make_shared<UserDefaults>(identifier);
}

void UserDefaults::resetStandardUserDefaults() {
  std::lock_guard lock(sharedMutex);
  // Callers that still hold the old store keep it alive; it and the next shared store then have
  // separate memory and locks.
  sharedDefaults.reset();
}

UserDefaults::UserDefaults(std::string bundleIdentifier)
    : identifier_(std::move(bundleIdentifier)) {
  std::string fileName = identifier_;
  std::replace(fileName.begin(), fileName.end(), '/', '_');
  path_ = path::join(SearchPaths::configDirectory(), fileName + ".plist");
  if (readFile(&stored_) != FileState::Read) stored_ = {};
}

UserDefaults::FileState UserDefaults::readFile(Dictionary* out) const {
  struct stat st;
  // Not through a link, dangling or not: what lies there is the user's, and stays.
  if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return FileState::Missing;
  ErrorPtr error;
  auto root = PropertyList::readOwnFile(path_, &error);
  if (root && root->asDictionary()) {
    *out = *root->asDictionary();
    return FileState::Read;
  }
  NPLogError("%s: settings file %@ cannot be read as a dictionary (%@); running on the defaults "
             "and leaving the file as it is",
             NP_FUNCTION, path_,
             error ? error->description() : std::string("root is not a dictionary"));
  return FileState::Unreadable;
}

void UserDefaults::writeKey(const std::string& key, const Value* value) {
  writeKeys({{key, value}});
}

void UserDefaults::writeKeys(const std::vector<std::pair<std::string, const Value*>>& changes) {
  std::lock_guard lock(mutex_);
  // Start from the file as it is now, so keys another store wrote meanwhile survive.
  Dictionary current;
  const FileState state = readFile(&current);
  if (state == FileState::Read) stored_ = std::move(current);
  bool changed = false;
  for (const auto& [key, value] : changes) {
    if (value) {
      stored_.set(key, *value);
      changed = true;
    } else if (stored_.get(key)) {
      stored_.remove(key);
      changed = true;
    }
  }
  // Removing what is not there leaves the file as it is.
  if (!changed) return;
  // A file that could not be read is never replaced: this run keeps the change in memory only.
  if (state == FileState::Unreadable) {
    for (const auto& change : changes)
      NPLogError("%s: settings file %@ is not replaced; %@ is kept for this run only",
                 NP_FUNCTION, path_, change.first);
    return;
  }
  ErrorPtr error;
  FileManager::defaultManager().createDirectoryAtPath(path::deletingLastComponent(path_), true);
  if (!PropertyList::writeFile(Value(stored_), path_, &error)) {
    NPLogError("%s: settings file %@ could not be written: %@", NP_FUNCTION, path_, error);
  }
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // The value is copied out while the lock is held, since a pointer into the dictionary could be
  // invalidated by the next write.
  if (const Value* v = stored_.get(key)) return *v;
  if (const Value* v = registered_.get(key)) return *v;
  return std::nullopt;
}

std::optional<Value> UserDefaults::persistentObjectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (const Value* v = stored_.get(key)) return *v;
  return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  // A stored value of another type still hides a registered text: the result is then absent, not
  // the default.
  if (v && v->asString()) return *v->asString();
  return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return false;
  // The typed accessors return pointers, so each test asks whether the type matches; a stored
  // false is returned here and does not fall through.
  if (auto b = v->asBoolean()) return *b;
  if (auto i = v->asInteger()) return *i != 0;
  if (auto r = v->asReal()) return *r != 0;
  if (auto s = v->asString()) {
    std::string t = lower(*s);
    return t == "yes" || t == "true" || t == "1";
  }
  return false;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->asDate()) return *v->asDate();
  return std::nullopt;
}

void UserDefaults::setObject(const std::string& key, Value value) {
  // Must precede the property-list check, which would refuse null.
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  if (!isPropertyListValue(value)) {
    NPLogError("%s: refusing to store %@ under %@: not a property-list value", NP_FUNCTION, value,
               key);
    return;
  }
  Value stored = asStored(value);
  writeKey(key, &stored);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  writeKey(key, nullptr);
}

void UserDefaults::removeObjectsForKeys(const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, const Value*>> changes;
  for (const auto& key : keys) changes.emplace_back(key, nullptr);
  writeKeys(changes);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [k, v] : defaults.entries()) registered_.set(k, v);
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  Dictionary current;
  switch (readFile(&current)) {
    case FileState::Read:
      stored_ = std::move(current);
      return true;
    case FileState::Missing:
      stored_ = {};
      return true;
    case FileState::Unreadable:
      return false;
  }
  return false;
}

}  // namespace foundation
