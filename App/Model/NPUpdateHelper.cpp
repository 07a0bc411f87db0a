// Configuration and state of the update engine: creation, the manifest address, the update
// history file and the digest setting.
#include "App/Model/NPUpdateHelper.h"

#include <cstdio>

#include "App/Model/NPSettingsKeys.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/HttpClient.h"

using foundation::URL;

namespace {
constexpr const char* kClassName = "NPUpdateHelper";

// A bundle without the key yields an empty text instead of an absent value, so callers have one
// string to parse and to log.
std::string bundleUpdateURLText() {
  return foundation::Bundle::mainBundle()
      ->objectForInfoDictionaryKey(NPAppUpdateURLKey)
      .value_or("");
}
}  // namespace

// The address is resolved inside the once block, so later calls return the same engine with
// whatever address it then holds. A setting changed after the first call has no effect on it until
// reloadUpdateUrl() runs.
std::shared_ptr<NPUpdateHelper> NPUpdateHelper::sharedInstance() {
  static dispatch::OnceFlag once;
  static std::shared_ptr<NPUpdateHelper> instance;
  dispatch::call_once(once, [] { instance = initWithUpdateURL(resolveUpdateURL()); });
  return instance;
}

std::shared_ptr<NPUpdateHelper> NPUpdateHelper::initWithUpdateURL(std::optional<URL> url) {
  return std::make_shared<NPUpdateHelper>(std::move(url));
}

// Members are set without stateMutex_ because no other thread can reach the object before its
// constructor returns. archive_ must be set before the history is read below, and it is not
// changed afterwards in this file, which is why recordHistoryVersion() can use it outside the
// lock.
NPUpdateHelper::NPUpdateHelper(std::optional<URL> url) {
  if (url) {
    updateURL_ = std::move(url);
  } else {
    std::string text = bundleUpdateURLText();
    updateURL_ = URL::URLWithString(text);
    if (!updateURL_) NPLogError("%@: invalid update url %@ in user defaults", kClassName, text);
  }
  queue_ = std::make_unique<dispatch::SerialQueue>(kClassName);
  archive_ = historyPath();
  // This is a call on the HttpClient class, not on an object of this engine, so constructing
  // another engine passes the setting again. Without the setting it passes nullopt.
  auto authorities = foundation::UserDefaults::standardUserDefaults()->stringForKey(
      NPUpdateCertificateAuthorityFileKey);
  net::HttpClient::setAdditionalCertificateAuthorities(
      authorities ? std::optional(foundation::path::expandTilde(*authorities)) : std::nullopt);

  // A missing file is a first run; a file that exists but holds no dictionary is reported.
  if (foundation::FileManager::defaultManager().fileExistsAtPath(archive_)) {
    foundation::ErrorPtr error;
    auto root = foundation::PropertyList::readOwnFile(archive_, &error);
    if (root && root->asDictionary()) {
      for (const auto& [key, value] : root->asDictionary()->entries()) {
        // Values that are not text are skipped one by one, so a single odd entry does not cost the
        // rest of the history. A skipped name then looks as if it had never been handled.
        if (auto s = value.asString()) history_[key] = *s;
      }
    } else {
      NPLogError("%@ update history at %@ is unreadable, starting with an empty one: %@",
                 kClassName, archive_,
                 error ? error->description() : std::string("not a dictionary"));
    }
  }
}

NPUpdateHelper::~NPUpdateHelper() {
  NPLogVerbose("%s", NP_FUNCTION);
}

// Tries the test configuration first and falls through to the bundle's address on every failure. A
// path that is not a regular file falls through silently, while an unreadable file, invalid JSON
// or an unusable address is logged first. The result is absent only when the bundle's text gives
// no URL either.
std::optional<URL> NPUpdateHelper::resolveUpdateURL() {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  if (auto configured = defaults->stringForKey(NPTestConfigsFilePathKey)) {
    std::string path = foundation::path::expandTilde(*configured);
    auto& fm = foundation::FileManager::defaultManager();
    if (fm.isRegularFile(path)) {
      auto bytes = fm.contentsAtPath(path);
      if (!bytes) {
        NPLogError("%@ test configs file at %@ is null!", kClassName, path);
      } else {
        // The view points into bytes without copying, so bytes has to stay alive for the whole
        // parse.
        auto json = foundation::JSON::parse(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!json) {
          NPLogError("%@ invalid test configs file at %@", kClassName, path);
        } else {
          // A root that is not an object, or a member that is not text, counts as no URL.
          std::optional<URL> url;
          if (auto object = json->asDictionary()) {
            if (auto text = object->string("ApplicationUpdate")) url = URL::URLWithString(*text);
          }
          if (url) return url;
          NPLogError("%@ invalid app update url in JSON file at %@", kClassName, path);
        }
      }
    }
  }
  return URL::URLWithString(bundleUpdateURLText());
}

void NPUpdateHelper::reloadUpdateUrl() {
  NPLogInfo("%s", NP_FUNCTION);
  // The current address is replaced only by a usable one; on failure the engine keeps the one it
  // had. The manifest already held in ini_ is not touched.
  if (auto url = resolveUpdateURL()) {
    setUpdateURL(std::move(url));
  } else {
    NPLogError("%@: invalid update url %@ in user defaults", kClassName, bundleUpdateURLText());
  }
}

// The setting is stored in the negative, hence the inversion. It is read afresh on each call, so a
// change counts from the next check on.
bool NPUpdateHelper::shouldVerifyMD5() const {
  return !foundation::UserDefaults::standardUserDefaults()->boolForKey(
      NPMD5VerificationDisabledKey);
}

// Anything after the minor number is dropped: 14.2.1 gives "14.2".
std::string NPUpdateHelper::OSVersion() {
  auto v = foundation::ProcessInfo::operatingSystemVersion();
  return foundation::format("%ld.%ld", v.majorVersion, v.minorVersion);
}

// Returns a copy made under the lock, so the caller's value stays intact when setUpdateURL() runs
// on another thread.
std::optional<URL> NPUpdateHelper::updateURL() const {
  std::lock_guard lock(stateMutex_);
  return updateURL_;
}

void NPUpdateHelper::setUpdateURL(std::optional<URL> url) {
  std::lock_guard lock(stateMutex_);
  updateURL_ = std::move(url);
}

// The lock covers the pointer, not the manifest behind it. A caller keeps its manifest alive
// through the returned pointer even after setINI() installs another.
std::shared_ptr<NPINI> NPUpdateHelper::INI() const {
  std::lock_guard lock(stateMutex_);
  return ini_;
}

void NPUpdateHelper::setINI(std::shared_ptr<NPINI> ini) {
  std::lock_guard lock(stateMutex_);
  ini_ = std::move(ini);
}

NPUpdateHelper::History NPUpdateHelper::history() const {
  std::lock_guard lock(stateMutex_);
  return history_;
}

// Replaces the map in memory only. The file follows at the next recordHistoryVersion(), which
// writes the whole map.
void NPUpdateHelper::setHistory(History history) {
  std::lock_guard lock(stateMutex_);
  history_ = std::move(history);
}

// Uses find() so that looking up an unknown name adds no entry, and an absent entry stays distinct
// from an empty version.
std::optional<std::string> NPUpdateHelper::historyEntry(const std::string& name) const {
  std::lock_guard lock(stateMutex_);
  auto it = history_.find(name);
  if (it == history_.end()) return std::nullopt;
  return it->second;
}

// Updates the map first, then writes a snapshot of it: with {A: 1} in memory, recording B as 2
// writes {A: 1, B: 2}. When the write fails the result is false but memory keeps the new version,
// and the next successful call stores it. The file is written outside the lock so that readers
// need not wait for the disk; calls must therefore not overlap, or an older snapshot could land
// last.
bool NPUpdateHelper::recordHistoryVersion(const std::string& sectionName,
                                          const std::string& version, foundation::ErrorPtr* error) {
  foundation::Dictionary dict;
  {
    std::lock_guard lock(stateMutex_);
    history_[sectionName] = version;
    for (const auto& [k, v] : history_) dict.set(k, v);
  }
  // The folder may not exist before the first record. The result is not examined here, so the
  // caller learns of trouble only through writeFile.
  foundation::FileManager::defaultManager().createDirectoryAtPath(
      foundation::path::deletingLastComponent(archive_), true);
  return foundation::PropertyList::writeFile(foundation::Value(std::move(dict)), archive_, error);
}

std::string NPUpdateHelper::supportFolder() {
  return foundation::path::join(foundation::SearchPaths::applicationSupportDirectory(), "Corvane");
}

std::string NPUpdateHelper::historyPath() {
  return foundation::path::join(supportFolder(), "UpdateHistory.plist");
}
