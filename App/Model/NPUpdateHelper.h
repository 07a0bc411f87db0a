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
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPINI.h"
#include "App/Model/NPSectionType.h"
#include "App/Model/NPUpdateEngine.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Net/DownloadTask.h"
#include "Platform/Net/HttpResponse.h"

// What an unpacked package is to be installed as.
enum class NPPackageKind { Application, Installer, Module, DeviceIcons };

class NPUpdateHelper : public NPUpdateEngine, public std::enable_shared_from_this<NPUpdateHelper> {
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
  bool updating() const override { return updating_; }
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
  // The one rule for a module's name (the third "_"-part of its package section's name): one
  // path component, neither empty nor "." nor "..". It names the download file and the
  // deployment folder, so a section whose name breaks it has neither path.
  static bool isUsableModuleName(std::string_view name);
  // Why a due package section cannot be installed: its "URL" is missing or is no address the
  // HTTP client would fetch, or it is a module package whose name breaks the rule above. The
  // error (code 5) names the section; null when the section can be installed. The update run
  // and the publisher's plan both judge sections with it.
  static foundation::ErrorPtr unusableSectionError(const NPINISection& section);

  // The path of the update history file: Support/"Corvane"/"UpdateHistory.plist".
  static std::string historyPath();
  // Support/"Corvane".
  static std::string supportFolder();

  // ---- Manifest retrieval (queue only) -------------------------------------------------------

  // Makes INI hold the manifest: fetched once per process (again with force), accepted only
  // with at least one section, cached on disk, the cached copy used when the server gives
  // nothing usable. Always true; the outcome is INI and *error (the fetch's error, even when the
  // cached copy served).
  bool downloadUpdateINI(bool force, foundation::ErrorPtr* error);
  // The largest manifest body read: real manifests hold a few kilobytes, so this is far above
  // any of them and still keeps an endless or huge answer from filling the memory.
  static constexpr std::size_t kManifestMaximumBytes = 8u << 20;
  // The body of url for status 200; absent with *error otherwise (NSURLErrorDomain code 2 for
  // another status, the transport error when the exchange failed, NSURLErrorDomain -1103 for a
  // body longer than kManifestMaximumBytes, of which nothing is kept).
  static std::optional<foundation::Data> downloadURL(const foundation::URL& url,
                                                     foundation::ErrorPtr* error);
  void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler completionHandler) override;
  // Support/"Corvane"/"update_mac.ini" and Temp/"norvale-plexo_update_mac.ini".
  static std::string cachedManifestPath();
  static std::string temporaryManifestPath();
  // The cached manifest's signature, beside it: Support/"Corvane"/"update_mac.ini.sig".
  static std::string cachedSignaturePath();
  // The signing time and address of the signed manifest accepted last (see NPFeedTrust):
  // Support/"Corvane"/"update_mac.ini.signed". An installer with keys accepts no manifest signed
  // earlier.
  static std::string acceptedRecordPath();
  // The manifest request's time-out, 60 s; tests shorten it.
  static void setManifestRequestTimeout(double seconds);
  // The ETag and Last-Modified of the answer the cached copy came from, beside it:
  // Support/"Corvane"/"update_mac.ini.validators" (absent when the server gave neither).
  static std::string cachedValidatorsPath();
  // The manifest request: conditional when conditions are given, compressed when the server
  // likes, transient failures retried (net::defaultRetryPolicy()). The body of a 200 (with its
  // validators); *notModified for a 304 to a conditional request; otherwise absent with *error
  // (the transport error, NSURLErrorDomain code 2 naming the status, or -1103 naming the bound).
  static std::optional<foundation::Data> downloadManifest(const foundation::URL& url,
                                                          const net::HttpHeaders& conditions,
                                                          bool* notModified,
                                                          net::HttpHeaders* validators,
                                                          foundation::ErrorPtr* error);

  // ---- Update checks (synchronous ones on the queue only) ----------------------------------

  void checkInstallerUpdateWithcompletionHandler(
      NPInstallerCheckHandler completionHandler) override;
  void checkUpdateWithcompletionHandler(NPUpdateCheckHandler completionHandler) override;
  std::shared_ptr<NPINISection> checkInstallerUpdate() const;
  std::shared_ptr<NPINISection> checkAppUpdate() const;
  NPSectionList checkDeviceXMLAndIconUpdate() const;
  std::shared_ptr<NPINISection> checkSmartCardsUpdate() const;
  std::shared_ptr<NPINISection> checkNotificationsUpdate() const;
  std::shared_ptr<NPINISection> checkDeviceXMLUpdate() const;
  bool checkAppOSSupport() const;
  // Whether the application index serves this system: it names a package section that exists,
  // and checkAppOSSupport holds. True for a feed without an application index (one of data
  // files only).
  bool offersApplicationForSystem() const;
  // Nothing is installed at the application's place and the feed does not serve this system:
  // the update check then reports NPUpdateHelperErrorSystemNotSupported and installs nothing.
  bool isSystemNotServed() const;
  void updatePlungInsWithFeatureNames(const std::vector<std::string>& featureNames) const;
  // The version an unpacked bundle would replace, when that is newer than the bundle's own
  // version: the installed bundle's "CFBundleVersion". Absent when nothing, or nothing newer,
  // is installed there, when the unpacked bundle has no version, or when the index section's
  // "Debug" line names this package section (the one way to go back to an older version on
  // purpose).
  std::optional<std::string> newerVersionReplacedBy(const NPINISection& section,
                                                    const char* indexName,
                                                    const std::string& unpackedBundle,
                                                    const std::string& installedBundle) const;
  // A package section whose rollout window (NPRollout.h) has not reached this installation yet;
  // a first installation of its kind is never held back.
  bool isHeldBackByRollout(const NPINISection& section) const;
  // The update list: the application, then the modules, device description and icons, smart
  // cards and notification cards, each when due and not held back by its rollout.
  NPSectionList updateList() const;

  // ---- Launch and process control ----------------------------------------------------------

  // Main thread: starts the application with the window origin and the installer's dates, then
  // quits the installer. Only the first call of an engine hands over: a check that found nothing
  // and an empty update run right after it would otherwise start the application twice.
  void launchApp() override;
  // Whether the last launchApp found the application already running from its bundle, so that
  // nothing was started (the hand-over went to the running instance). Any thread.
  bool applicationWasRunning() const { return applicationWasRunning_; }
  // Starts the bundle from a detached script, as the platform's open command would: nothing is
  // started while a process of this user runs from the bundle, and the script retries (11
  // attempts) until one does. Returns once the script has started. Any thread.
  // With SeenNotRunning the caller has just found nothing running from the bundle, and the
  // script's first attempt starts it without looking at /proc again.
  enum class LaunchCheck { Look, SeenNotRunning };
  static void launchWithBundlePath(const std::string& bundlePath,
                                   const std::optional<std::vector<std::string>>& arguments,
                                   float after, LaunchCheck check = LaunchCheck::Look);
  // Tells the hand-over that the update run has ended every instance running from the
  // application's bundle (or that none could run from it), so launchApp need not look for one;
  // each run starts with false. Any thread.
  void setApplicationEnded(bool ended) { applicationEnded_ = ended; }
  // Ends the current user's applications with that bundle identifier (only those running from
  // bundlePath when it is given): each is asked to quit (SIGTERM) and, when it still runs after
  // a few seconds' grace, killed. The outcome of the last request, false when none matched.
  // Blocks for up to the grace period; any thread.
  static bool terminateWithBundleId(const std::string& bundleId,
                                    const std::optional<std::string>& bundlePath = std::nullopt);
  // The application's start arguments, as launchApp builds them.
  static std::vector<std::string> applicationArguments(
      std::optional<std::pair<float, float>> origin, std::optional<foundation::Date> launchDate,
      std::optional<foundation::Date> updateDate);
  // The bash script launchWithBundlePath runs.
  static std::string launchScript(const std::string& bundlePath,
                                  const std::optional<std::vector<std::string>>& arguments,
                                  float after, LaunchCheck check = LaunchCheck::Look);
  // Where the application is installed: the Applications folder's Corvane.app.
  static std::string applicationBundlePath();

  // Set by the application shell: the installer window's origin (absent without a window), and
  // how the installer quits. Without a shell the origin is absent and quitting ends the process.
  using WindowOriginProvider = std::function<std::optional<std::pair<double, double>>()>;
  void setWindowOriginProvider(WindowOriginProvider provider);
  void setTerminateHandler(std::function<void()> handler);
  void terminateApplication();

  // ---- Package download, deployment, section update run, self-update ----------------------

  // One progress report of a package download: the body's expected length (-1 when the server
  // gives none) and the bytes received so far.
  struct DownloadProgress {
    std::int64_t total = -1;
    std::int64_t completed = 0;
  };
  using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;
  // (path of the stored file or absent, error or null): success exactly when error is null.
  using DownloadCompletionHandler =
      std::function<void(const std::optional<std::string>&, foundation::ErrorPtr)>;

  // Starts downloading url into destination (Temp/<new UUID> when absent) and returns at once.
  // The body streams into the file, never into memory. A status outside 200-299, a transfer
  // failure, 60 s without data, a text that is no http(s) URL and an item already at the
  // destination all end it with an error. Progress (at a bounded rate, every report before the
  // completion) and the completion are posted to the main queue; either handler may be empty.
  // Any thread; a started download runs to its end.
  static void downloadURL(const std::string& url, std::optional<std::string> destination,
                          DownloadProgressHandler progress,
                          DownloadCompletionHandler completionHandler);
  // The package download of both update runs: downloadURL() that also hashes the body while it
  // arrives (the digests that options ask for, handed to the completion on success), so the
  // check below costs no second read of the file.
  using PackageCompletionHandler = std::function<void(
      const std::optional<std::string>&, foundation::ErrorPtr, const net::DownloadDigests&)>;
  static void downloadPackage(const std::string& url, const std::string& destination,
                              net::DownloadOptions options, DownloadProgressHandler progress,
                              PackageCompletionHandler completionHandler);
  // Both downloads bound the body: downloadPackage() callers give the section's published size
  // (options.expectedBytes, see publishedSize), so a body that is longer, shorter, or announced
  // with another length fails as soon as it shows; without one no body may exceed this ceiling.
  static constexpr std::int64_t kPackageMaximumBytes = std::int64_t{4} << 30;
  // The ceiling in force: kPackageMaximumBytes unless a test set a smaller one (0: back to it).
  static std::int64_t packageMaximumBytes();
  static void setPackageMaximumBytes(std::int64_t bytes);
  // Everything a package download of section into destination asks of the client: the digest
  // of packageDigestOptions(), the published size, the retries of net::defaultRetryPolicy(),
  // and a resumable partial file in the temporary folder (partialDownloadPath) tied to the
  // section's URL, size and digest, so a download that broke off (a lost network, a killed
  // installer) continues where it stopped on the next try or run.
  net::DownloadOptions packageDownloadOptions(const NPINISection& section,
                                              const std::string& destination) const;
  // Temp/"corvane-resume-<file name of destination>".
  static std::string partialDownloadPath(const std::string& destination);
  // Removes kept partial downloads that no section of INI can continue any more: its section
  // is gone, or its URL, size or digest changed. Queue only.
  void removeStalePartialDownloads() const;
  // The usable "Bytes" of a section (a positive number), or -1.
  static std::int64_t publishedSize(const NPINISection& section);
  // The digest check of both update runs: true when the section has an "MD5" item equal,
  // character for character, to the MD5 text of the file at path (so upper case is rejected).
  static bool packageMatchesDigest(const NPINISection& section, const std::string& path);
  // The same check against the MD5 text computed while the package was downloaded; an absent
  // digest never matches.
  static bool digestMatches(const NPINISection& section, const std::optional<std::string>& md5);
  // The package check both update runs apply, on the digests taken while the package arrived.
  // Built without publisher keys: the MD5 rule above while shouldVerifyMD5() holds, else nothing.
  // Built with keys the manifest is signed, so the section must carry "SHA256" (64 lower-case
  // hexadecimal digits) equal to the package's SHA-256, and no setting switches that off; that
  // signed digest takes the place of the MD5 comparison. packageDigestOptions() asks the
  // download for the one digest this check needs.
  enum class PackageVerdict { Accepted, MD5Wrong, SHA256Wrong };
  net::DownloadOptions packageDigestOptions() const;
  PackageVerdict verifyPackage(const NPINISection& section,
                               const net::DownloadDigests& digests) const;
  // The error of a refused package (code 1); null for an accepted one.
  static foundation::ErrorPtr packageError(PackageVerdict verdict);
  // The same naming the URL, the expected and the actual digest and the size received.
  static foundation::ErrorPtr packageError(PackageVerdict verdict, const NPINISection& section,
                                           const net::DownloadDigests& digests, std::int64_t bytes);

  // Unpacks the zip archive into a fresh Temp/<UUID> folder and gives the paths of its top-level
  // items in listing order, "__MACOSX" left out. Absent, with *error, when the folder cannot be
  // made or listed, the archive is damaged, or an entry would land outside the folder (see
  // sys::unpackZipArchive for every rule). Unpacks in-process; blocks until it is done.
  static std::optional<std::vector<std::string>> unzip(const std::string& archivePath,
                                                       foundation::ErrorPtr* error);
  // What unzip() gives for folder once its unpacking ended with failure (null: unpacked): the
  // top-level items, or absent with *error (a full folder named as such) and folder removed.
  static std::optional<std::vector<std::string>> unpackedItems(const std::string& folder,
                                                               foundation::ErrorPtr failure,
                                                               foundation::ErrorPtr* error);
  // Null when the unpacked items are a package of that kind: exactly one item, a real folder
  // (no link), and for the application, installer and module a bundle whose
  // Contents/Info.plist names "com.norvale.corvane", "com.norvale.corvane.installer", or for a
  // module any other identifier. Otherwise a Cocoa 259 error naming package and the reason.
  static foundation::ErrorPtr checkUnpackedPackage(const std::vector<std::string>& items,
                                                   NPPackageKind kind, const std::string& package);
  // Removes what earlier runs of this user left when they were killed: partial and finished
  // downloads and unpack folders in the private temporary folder, the swap copies and staging
  // folders beside the application, the installer, the modules and the data files. Only names
  // of those kinds, only items the user owns, never following a link.
  // Once per engine: the first check or run calls it before anything else.
  void removeLeftovers();
  // Whether a name in the temporary folder (or, with false, beside an installed item) has the
  // shape of such a leftover.
  static bool isLeftoverName(const std::string& name, bool inTemporaryFolder);
  // Puts each source in turn in place of the item at destination (atomic swap, the source
  // moved, the old item removed), creating an empty folder there first when nothing exists.
  // Stops at the first failure, which is logged and stored in *error; false then.
  static bool deploy(const std::vector<std::string>& sources, const std::string& destination,
                     foundation::ErrorPtr* error);
  // A downloaded package as the privileged deployment takes it: the archive and the digest it
  // was verified against, tagged with its algorithm ("md5:<32 hex digits>").
  // With treeSHA256 it is a delta instead (its digest "sha256:..."): root builds the new bundle
  // from its own copy of it and the installed bundle, and the result must have that tree digest;
  // when root refuses the delta (the installed bundle is not what it was made against),
  // fullPackage, when given, downloads and verifies the full package and gives its archive, which
  // root installs instead in the same deployment.
  struct PackageArchive {
    std::string path;
    std::string digest;
    std::optional<std::string> treeSHA256 = std::nullopt;
    std::function<std::optional<PackageArchive>()> fullPackage = nullptr;
  };
  // The section's package at path as the privileged deployment is to check it: the manifest's
  // "MD5" when packages are verified (the download has been checked against it), else the MD5
  // of the file as it is now, which reads the whole file. Absent when neither can be had.
  std::optional<PackageArchive> packageArchive(const NPINISection& section,
                                               const std::string& path) const;
  // The archive for the administrator fallback, asked for only when that fallback is taken: a
  // plain deployment never pays for a digest of a package nobody checks again.
  using PackageArchiveSource = std::function<std::optional<PackageArchive>()>;
  // deploy() for the application bundle; when that is refused for lack of permission (Cocoa code
  // 513) and the package's archive is given (archive() gives one, and is asked only then), it
  // runs the installer's privileged helper with administrator rights instead, which installs only
  // what root itself unpacked from a copy of the archive with the right digest (failure: empty
  // domain, code -1). Without an archive the refusal stands. After success it records the
  // installer's brand in the installer settings file. Blocks, including the time spent in the
  // authorization dialog.
  static bool deployApp(const std::vector<std::string>& sources, const std::string& destination,
                        foundation::ErrorPtr* error);
  static bool deployApp(const std::vector<std::string>& sources, const std::string& destination,
                        const PackageArchiveSource& archive, foundation::ErrorPtr* error);
  // The administrator fallback of the application and installer deployments: the privileged
  // helper (privilegedHelperPath()) with the destination bundle, the archive, the destination's
  // folder, the digest and the name of the bundle inside the archive; for a delta archive
  // (treeSHA256 set) "--delta" with the destination, the delta, the folder, its digest and the
  // tree digest, and when the helper refuses the delta (kPrivilegedDeltaRefusedStatus) the
  // archive's fullPackage once more the package way. True on success; else *error is the code -1
  // error.
  static bool deployWithPrivilege(const std::string& destination, const PackageArchive& archive,
                                  const std::string& bundleName, foundation::ErrorPtr* error);
  // The helper's exit status for a delta that does not build the expected bundle as root.
  static constexpr long kPrivilegedDeltaRefusedStatus = 3;
  // Where a package installs the privileged helper; its polkit action names this path.
  static constexpr const char* kInstalledHelperPath =
      "/usr/libexec/corvane-installer/corvane-install-helper";
  // The helper the administrator fallback runs: the installed one (installedPath) when it is
  // there as a package puts it (a regular file of root's that nobody else may write), else the
  // one of this installer's own build, bundlePath/Contents/Helpers/corvane-install-helper.
  static std::string privilegedHelperPath(const std::string& installedPath,
                                          const std::string& bundlePath);
  static std::string privilegedHelperPath();
  // Support/"Corvane"/"InstallerSettings.plist"; its "installer_vendor" is made "Taven".
  static std::string installerSettingsPath();
  static void updateInstallerSettings();

  // Module packages the manifest offers that are not installed, or installed in an older
  // version: for each module name, the package section with the newest version.
  NPSectionList checkModulesUpdate() const;
  // Posts the module install report (see NPModuleReport.h) for a module package section.
  void sendModuleInfo(const NPINISection& section, const foundation::ErrorPtr& error,
                      bool firstInstall, std::int64_t size, std::int64_t duration);

  void updateInstaller(std::shared_ptr<NPINISection> installer, NPProgressHandler progressHandler,
                       NPInstallerUpdateHandler completionHandler) override;
  void updateWithSections(NPSectionList sections, NPProgressHandler progressHandler,
                          NPSectionsUpdateHandler completionHandler) override;
  // Swaps the unpacked new installer bundle into the place of the installer bundle: moved beside
  // it under a hidden unique name first, then exchanged atomically. The old bundle stays when
  // anything fails; *error is written only on failure.
  static bool deployInstaller(const std::string& newBundlePath,
                              const std::string& installerBundlePath, foundation::ErrorPtr* error);
  // Main thread: relaunches the installer with "-NPWindowOrigin" x y (24 points in from the top
  // right of the visible screen, below the menu bar), then quits. Both the self-update and the
  // relaunch use the running bundle's real location when it runs translocated.
  void launchInstaller() override;

  // What launchInstaller needs from the window layer: the installer window's size (0 x 0 without
  // a window), the main screen's visible frame (all 0 without a screen), the menu bar's height.
  struct RelaunchGeometry {
    double windowWidth = 0, windowHeight = 0;
    double visibleX = 0, visibleY = 0, visibleWidth = 0, visibleHeight = 0;
    double menuBarHeight = 0;
  };
  using RelaunchGeometryProvider = std::function<RelaunchGeometry()>;
  void setRelaunchGeometryProvider(RelaunchGeometryProvider provider);
  static std::pair<float, float> relaunchWindowOrigin(const RelaunchGeometry& geometry);
  // The window layer's version number; translocation is asked about only above 1404. The window
  // layer sets it at start-up; the default is a system that translocates.
  static void setWindowLayerVersionNumber(double version);

  // ---- Delta updates (NPUpdateHelper+Delta.cpp) ----------------------------------------------
  // A package section (application, module, the installer's own) whose installed version has a delta on offer
  // (NPDeltaOffer.h) is built from the installed bundle and the delta instead of the full
  // package; any mismatch is logged and the caller takes the full package in the same run.

  // Downloads url into destination with the run's progress and waits; the digests on success.
  using DeltaFetch = std::function<std::optional<net::DownloadDigests>(
      const std::string& url, const std::string& destination, net::DownloadOptions options)>;
  // The section's usable delta offer for what is installed now; absent without one, for a kind
  // without deltas, and for a module whose deployment needs administrator rights (root builds
  // the application and the installer from the delta itself; modules have no privileged path).
  std::optional<NPDeltaOffer> deltaOfferForSection(const NPINISection& section) const;
  // The bytes the run downloads for the section: the delta's when one is offered, else -1.
  std::int64_t deltaBytesForSection(const NPINISection& section) const;
  struct DeltaBuild {
    bool attempted = false;             // an offer was taken (its bytes are in the progress)
    std::int64_t bytes = 0;             // the offer's published bytes
    std::optional<std::string> bundle;  // the built bundle in Temp/<UUID>/, checked whole
    // Where the deployment needs administrator rights: the delta, kept beside the bundle in
    // Temp/<UUID>/, for root to build its own bundle from (the one built here proved that the
    // installed bundle is the one the delta was made against, so root's build will hold).
    std::optional<PackageArchive> privilegedDelta;
  };
  // Downloads the offered delta with fetch, checks its SHA-256, builds the new bundle from the
  // installed one in a fresh Temp/<UUID> folder and checks it file by file and against the
  // section's "TreeSHA256". Queue only; blocks.
  DeltaBuild buildFromDelta(const NPINISection& section, const DeltaFetch& fetch) const;

  explicit NPUpdateHelper(std::optional<foundation::URL> url);

 private:
  std::optional<std::string> historyEntry(const std::string& name) const;
  // The retrieval; conditional while the cached copy may serve a 304 (a 304 for a cached copy
  // that cannot serve after all, damaged or no longer trusted, asks again without conditions).
  bool downloadUpdateINI(bool force, foundation::ErrorPtr* error, bool conditional);
  static void keepValidators(const net::HttpHeaders& validators);

  mutable std::mutex stateMutex_;  // guards the fields read from other threads
  std::optional<foundation::URL> updateURL_;
  std::shared_ptr<NPINI> ini_;
  std::unique_ptr<dispatch::SerialQueue> queue_;
  History history_;
  std::string archive_;
  std::atomic<bool> updating_{false};
  WindowOriginProvider windowOrigin_;
  std::atomic<bool> launched_{false};
  std::atomic<bool> applicationWasRunning_{false};
  std::atomic<bool> applicationEnded_{false};
  std::atomic<bool> leftoversRemoved_{false};
  RelaunchGeometryProvider relaunchGeometry_;
  std::function<void()> terminate_;
};
