// NPUpdateHelper: the update engine, one per process.
//
// It holds the manifest address, the parsed manifest, the update history and a private serial
// work queue labelled "NPUpdateHelper". Every public asynchronous operation does its work on
// that queue, one at a time in submission order, and calls its callbacks on the main thread
// (dispatch::MainQueue). Where the queue waits for the main thread, the main thread never waits
// for the queue. INI, history and updating are written on the queue only.
//
// The implementation is split by concern: configuration and state (NPUpdateHelper.cpp), section
// kinds and local paths (NPUpdateHelper+Sections.cpp), and one file for each operation group.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPINI.h"
#include "App/Model/NPSectionType.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

class NPUpdateHelper : public std::enable_shared_from_this<NPUpdateHelper> {
 public:
  using History = std::map<std::string, std::string>;

  // ---- Configuration and state -------------------------------------------------------------

  // The one engine of the process, created on the first call (thread-safe, exactly once).
  static std::shared_ptr<NPUpdateHelper> sharedInstance();
  // A configured engine; used by sharedInstance (and by tests, which need engines of their own).
  // An absent url falls back to the bundle's "AppUpdateURL".
  static std::shared_ptr<NPUpdateHelper> initWithUpdateURL(std::optional<foundation::URL> url);
  ~NPUpdateHelper();

  // The manifest address: the test configuration file's "ApplicationUpdate" when the
  // "TestConfigsFilePath" setting names a usable one, else the bundle's "AppUpdateURL".
  static std::optional<foundation::URL> resolveUpdateURL();
  void reloadUpdateUrl();
  // False when the setting "LiveUpdateMD5VerificationDisabled" is true.
  bool shouldVerifyMD5() const;
  // The running system's version as "major.minor".
  static std::string OSVersion();

  std::optional<foundation::URL> updateURL() const;
  void setUpdateURL(std::optional<foundation::URL> url);
  std::shared_ptr<NPINI> INI() const;
  void setINI(std::shared_ptr<NPINI> ini);
  dispatch::SerialQueue& queue() const { return *queue_; }
  // A copy of the update history (data-file section name -> "LatestVersion" handled last).
  History history() const;
  void setHistory(History history);
  // Records one history entry and writes the whole history file atomically.
  bool recordHistoryVersion(const std::string& sectionName, const std::string& version,
                            foundation::ErrorPtr* error = nullptr);
  const std::string& archive() const { return archive_; }
  bool updating() const { return updating_; }
  void setUpdating(bool updating) { updating_ = updating; }

  // ---- Section kinds and local paths -------------------------------------------------------

  static NPSectionType typeOfSection(const NPINISection& section);
  static bool isZipPackageWithSection(const NPINISection& section);
  std::optional<std::string> downloadPathForSection(const NPINISection& section) const;
  std::optional<std::string> deploymentPathForSection(const NPINISection& section) const;
  std::string pluginDirectory() const;
  std::optional<std::string> currentVersion() const;
  std::optional<std::string> currentVersionOfPlugin(const NPINISection& section) const;
  std::optional<std::string> currentVersionOfDevicesXML() const;
  std::optional<std::string> currentVersionOfDeviceIcons() const;
  std::optional<std::string> currentVersionOfSmartCard() const;
  std::optional<std::string> currentVersionOfNotification() const;
  bool isFirstInstallation(const NPINISection& section) const;
  std::optional<std::string> featureNameWithPlugin(const NPINISection& section) const;
  bool isSectionUpdatedRequireRelaunch(const NPINISection& section) const;

  // The path of the update history file: Support/"Corvane"/"UpdateHistory.plist".
  static std::string historyPath();
  // Support/"Corvane".
  static std::string supportFolder();

  explicit NPUpdateHelper(std::optional<foundation::URL> url);

 private:
  std::optional<std::string> historyEntry(const std::string& name) const;

  mutable std::mutex stateMutex_;  // guards the fields read from other threads
  std::optional<foundation::URL> updateURL_;
  std::shared_ptr<NPINI> ini_;
  std::unique_ptr<dispatch::SerialQueue> queue_;
  History history_;
  std::string archive_;
  std::atomic<bool> updating_{false};
};
