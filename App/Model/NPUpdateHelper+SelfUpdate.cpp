// The installer's self-update: download and verify the installer package, unpack it, swap the
// new bundle into the place of the running one (at its real location when it runs
// translocated), relaunch from there and quit. An installer with publisher keys installs only an
// installer that carries one of them: otherwise one signed update could end signature checks
// for good.
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/Translocation.h"

namespace path = foundation::path;

namespace {

constexpr const char* kClassName = "NPUpdateHelper";
// Systems whose window layer is at most this old never translocate.
constexpr double kFirstTranslocatingWindowLayer = 1404.0;
// Gap that relaunchWindowOrigin leaves between the relaunched window and the right and top edges
// of the visible area.
constexpr double kRelaunchInset = 24.0;

// Starts at 1405, so until setWindowLayerVersionNumber is called the system counts as one that may
// translocate and the check is made. Atomic because it is read both on the engine's queue and on
// the main thread.
std::atomic<double> windowLayerVersionNumber{kFirstTranslocatingWindowLayer + 1};

// The publisher keys an unpacked installer bundle carries, absent when none.
std::optional<std::string> publicKeysOfBundle(const std::string& bundle) {
  auto info = foundation::PropertyList::readDictionary(path::join(bundle, "Contents/Info.plist"));
  return info ? info->string(NPAppUpdatePublicKeysKey) : std::nullopt;
}

// The running bundle, or where it really lies when the system runs it from a translocated copy.
std::string resolveInstallerBundlePath(foundation::LogFlag flag) {
  const std::string current = foundation::Bundle::mainBundle()->bundlePath();
  std::string original;
  // The floor makes every 1404.x count as 1404, which is not above the limit, so such a system is
  // never asked about translocation.
  if (std::floor(windowLayerVersionNumber.load()) > kFirstTranslocatingWindowLayer &&
      sys::isTranslocated(current, &original)) {
    NP_LOG_AT(flag, "curUrl:%@ , oriUrl:%@", foundation::URL::fileURLWithPath(current),
              foundation::URL::fileURLWithPath(original));
    return original;
  }
  return current;
}

foundation::Dictionary updatingMessage() {
  return {{"message", NPLocalizedString("IDS_INSTALLER_UPDATING")}};
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Seven significant digits at most and no trailing zeros: 816 becomes "816" and 426.5 becomes
// "426.5". Even the longest float in exponent form fits the buffer.
std::string floatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  return text;
}

// What the download's callbacks (main thread) leave for the queue.
struct SelfUpdateState {
  float progress = 0;
  foundation::ErrorPtr error;
  net::DownloadDigests digests;  // of the package, taken while it arrived
  // Starts at zero, so the queue blocks until the completion callback releases it once; only then
  // may the queue read error and digests.
  dispatch::Semaphore downloaded{0};
};

// When the installer's folder refuses the user (code 513), the administrator fallback installs
// the new bundle from the verified package, as for the application. True when it did; *error
// is replaced by the fallback's error when it ran and failed.
// With rootDelta (the new bundle was built from a delta) root builds its own bundle from that
// delta instead, and the package is downloaded only should root refuse it.
bool deployInstallerWithPrivilege(
    const NPUpdateHelper& helper, const NPINISection& installer, const std::string& package,
    const std::string& newBundlePath, const std::string& installerBundlePath,
    const std::optional<NPUpdateHelper::PackageArchive>& rootDelta,
    const NPUpdateHelper::PackageArchiveSource& fullPackage, foundation::ErrorPtr* error) {
  if (!*error || (*error)->domain() != foundation::NSCocoaErrorDomain ||
      (*error)->code() != foundation::NSFileWriteNoPermissionError)
    return false;
  auto archive = rootDelta ? rootDelta : helper.packageArchive(installer, package);
  if (!archive) return false;
  if (rootDelta) archive->fullPackage = fullPackage;
  NPLogInfo("%@ will deploy installer to %@ with privilege", kClassName, installerBundlePath);
  foundation::ErrorPtr failure;
  if (NPUpdateHelper::deployWithPrivilege(installerBundlePath, *archive,
                                          path::lastComponent(newBundlePath), &failure)) {
    *error = nullptr;
    return true;
  }
  *error = failure;
  return false;
}

// Downloads url into destination on the first half of the bar and waits; the outcome is left
// in state (its error, the digests taken while the body arrived).
void downloadForSelfUpdate(const std::string& url, const std::string& destination,
                           const net::DownloadOptions& options,
                           const std::shared_ptr<SelfUpdateState>& state,
                           const NPProgressHandler& progressHandler) {
  NPUpdateHelper::downloadPackage(
      url, destination, options,
      [state, progressHandler](const NPUpdateHelper::DownloadProgress& p) {
        // Without a known length there is nothing to divide by: 0 until the end.
        state->progress = p.total > 0 ? static_cast<float>(static_cast<double>(p.completed) /
                                                           static_cast<double>(p.total) * 0.5)
                                      : 0.0f;
        if (progressHandler)
          progressHandler(
              state->progress,
              foundation::Dictionary{{"message", NPLocalizedString("IDS_INSTALLER_DOWNLOADING")}});
      },
      [state, destination, url, bytes = options.expectedBytes](
          const std::optional<std::string>&, foundation::ErrorPtr error,
          const net::DownloadDigests& digests) {
        state->digests = digests;
        if (error) {
          state->error = NPUpdateHelperErrors::forFailedDownload(error, destination, url, bytes);
          NPLogError("%@ failed to download %@ into %@: %@", kClassName, url, destination,
                     state->error);
        }
        state->downloaded.release();
      });
  state->downloaded.acquire();
}

}  // namespace

void NPUpdateHelper::setWindowLayerVersionNumber(double version) {
  windowLayerVersionNumber = version;
}

void NPUpdateHelper::updateInstaller(std::shared_ptr<NPINISection> installer,
                                     NPProgressHandler progressHandler,
                                     NPInstallerUpdateHandler completionHandler) {
  auto self = shared_from_this();
  queue().async([self, installer, progressHandler, completionHandler] {
    auto& fm = foundation::FileManager::defaultManager();
    auto state = std::make_shared<SelfUpdateState>();
    auto report = [&](float progress, const std::optional<foundation::Dictionary>& info) {
      dispatch::MainQueue::main().sync([&] {
        state->progress = progress;
        if (progressHandler) progressHandler(progress, info);
      });
    };
    self->setUpdating(true);
    self->removeLeftovers();

    auto url = installer ? installer->valueForKey("URL") : std::nullopt;
    auto package = installer ? self->downloadPathForSection(*installer) : std::nullopt;
    if (package) fm.removeItemAtPath(*package);
    // A package section without a usable address is the publisher's fault, not the network's.
    foundation::ErrorPtr unusable = installer ? unusableSectionError(*installer) : nullptr;
    // A delta for the running installer's version, when one is offered and holds: the new
    // bundle built beside the running one (NPUpdateHelper+Delta.cpp); otherwise the package.
    std::optional<std::string> built;
    std::optional<PackageArchive> rootDelta;  // for root to build from, where it deploys
    if (!unusable && package) {
      auto build = self->buildFromDelta(
          *installer,
          [&](const std::string& deltaURL, const std::string& destination,
              net::DownloadOptions options) -> std::optional<net::DownloadDigests> {
            auto attempt = std::make_shared<SelfUpdateState>();
            downloadForSelfUpdate(deltaURL, destination, options, attempt, progressHandler);
            if (attempt->error) return std::nullopt;
            return attempt->digests;
          });
      built = build.bundle;
      rootDelta = build.privilegedDelta;
    }
    // Root refused the delta: the package after all, downloaded and verified as above.
    auto fullPackage = [&]() -> std::optional<PackageArchive> {
      auto attempt = std::make_shared<SelfUpdateState>();
      downloadForSelfUpdate(*url, *package, self->packageDownloadOptions(*installer, *package),
                            attempt, progressHandler);
      if (attempt->error ||
          self->verifyPackage(*installer, attempt->digests) != PackageVerdict::Accepted) {
        NPLogError("%@ the package of %@ for root is refused", kClassName, installer->name());
        return std::nullopt;
      }
      return self->packageArchive(*installer, *package);
    };
    if (built) {
      // Checked file by file and as a whole already.
    } else if (!unusable && package) {
      downloadForSelfUpdate(*url, *package, self->packageDownloadOptions(*installer, *package),
                            state, progressHandler);
    } else {
      state->error = unusable ? unusable : NPUpdateHelperErrors::serverAnsweredWrongly();
      if (unusable) NPLogError("%@ cannot install %@: %@", kClassName, installer, unusable);
    }

    if (!state->error && !built) {
      const auto verdict = self->verifyPackage(*installer, state->digests);
      if (verdict != PackageVerdict::Accepted) {
        state->error = packageError(verdict, *installer, state->digests, fileSize(*package));
        NPLogError("%@", state->error);
      }
    }
    const std::string bundlePath = resolveInstallerBundlePath(foundation::LogFlagError);
    foundation::ErrorPtr error = state->error;
    if (!error) {
      report(0.7f, updatingMessage());
      auto items =
          built ? std::optional(std::vector<std::string>{*built}) : unzip(*package, &error);
      if (!items) {
        NPLogError("Failed to unzip %@ with error:%@", *package, error);
      } else {
        report(0.9f, updatingMessage());
        // A package that holds no installer bundle: relaunching the unchanged bundle would find
        // the same update on every start, so the self-update ends as failed instead.
        if (items->empty()) {
          NPLogError("Unzipped path is null!");
          error = NPUpdateHelperErrors::unusablePackage(*package,
                                                        "The installer package holds no items.");
        } else if ((error = checkUnpackedPackage(*items, NPPackageKind::Installer, *package))) {
          // Swapping anything but one installer bundle in would leave no installer to relaunch.
          NPLogError("Failed to deployInstaller %@ to %@ with error:%@", *items, bundlePath, error);
        } else if (auto newer = self->newerVersionReplacedBy(*installer, NPInstallerSectionName,
                                                             items->front(), bundlePath)) {
          error = NPUpdateHelperErrors::olderVersion(*newer, installer->name());
          NPLogError("Failed to deployInstaller %@ to %@ with error:%@", *items, bundlePath, error);
        } else if (!NPFeedTrust::carriesOneOfKeys(publicKeysOfBundle(items->front()),
                                                  NPFeedTrust::publicKeys())) {
          error = NPUpdateHelperErrors::unusablePackage(
              *package, std::string("The new installer carries none of this installer's ") +
                            NPAppUpdatePublicKeysKey + ".");
          NPLogError("Failed to deployInstaller %@ to %@ with error:%@", *items, bundlePath, error);
        } else if (!deployInstaller(items->front(), bundlePath, &error) &&
                   // Root checks an archive or builds from a delta itself: a bundle built here
                   // from a delta goes to root only as that delta.
                   ((built && !rootDelta) ||
                    !deployInstallerWithPrivilege(*self, *installer, *package, items->front(),
                                                  bundlePath, rootDelta, fullPackage, &error))) {
          NPLogError("Failed to deployInstaller %@ to %@ with error:%@", *items, bundlePath, error);
        }
        if (!items->empty()) fm.removeItemAtPath(path::deletingLastComponent(items->front()));
      }
    }
    self->setUpdating(false);

    dispatch::MainQueue::main().sync([&] {
      state->progress = 1.0f;
      if (progressHandler) progressHandler(1.0f, std::nullopt);
      if (completionHandler) completionHandler(foundation::Value(), error);
      if (error) {
        NPLogError("%@ failed to update installer with error %@", kClassName, error);
        return;
      }
      self->launchInstaller();
    });
  });
}

// Works in two steps: the new bundle moves to a hidden sibling of the old one, then the two are
// exchanged. Until the exchange the installed bundle is untouched. Once the first move succeeds
// newBundlePath is gone, whatever follows.
bool NPUpdateHelper::deployInstaller(const std::string& newBundlePath,
                                     const std::string& installerBundlePath,
                                     foundation::ErrorPtr* error) {
  NPLogInfo("deployInstaller from %@ to path:%@", newBundlePath, installerBundlePath);
  auto& fm = foundation::FileManager::defaultManager();
  // Beside the old bundle, so the swap below is one exchange on one file system.
  const std::string hidden =
      path::join(path::deletingLastComponent(installerBundlePath),
                 foundation::format(".%@_%@", foundation::makeUUIDString(),
                                    path::lastComponent(installerBundlePath)));
  foundation::ErrorPtr failure;
  // For /Applications/X.app the hidden name is /Applications/.UUID_X.app. A fresh UUID makes a
  // collision very unlikely, but the name must be free for the move.
  if (fm.fileExistsAtPath(hidden) && !fm.removeItemAtPath(hidden, &failure)) {
    NPLogError("Failed to remove temp item at path:%@ with error:%@", hidden, failure);
    foundation::setError(error, failure);
    return false;
  }
  if (!fm.moveItemAtPath(newBundlePath, hidden, &failure)) {
    NPLogError("Failed to move item at path:%@ to path:%@ with error:%@", newBundlePath, hidden,
               failure);
    foundation::setError(error, failure);
    return false;
  }
  foundation::ErrorPtr replaceError;
  // A failure does not return at once, because the hidden copy still has to be cleared away below.
  if (!fm.replaceItemAtPath(installerBundlePath, hidden, nullptr, &replaceError)) {
    NPLogError("Failed to replaceItemAtPath:%@ withItemAtPath:%@ with error:%@",
               installerBundlePath, hidden, replaceError);
  }
  // After a failed exchange the new bundle can still lie here, and would stay beside the installer
  // as a hidden leftover. If removing it fails, that error is the one the caller gets.
  if (fm.fileExistsAtPath(hidden)) {
    foundation::ErrorPtr removeError;
    if (!fm.removeItemAtPath(hidden, &removeError)) {
      NPLogError("Failed to remove item at path:%@ with error:%@", hidden, removeError);
      replaceError = removeError;
    }
  } else {
    NPLogInfo("temp path is not existed!");
  }
  if (replaceError) {
    foundation::setError(error, replaceError);
    return false;
  }
  return true;
}

void NPUpdateHelper::setRelaunchGeometryProvider(RelaunchGeometryProvider provider) {
  std::lock_guard lock(stateMutex_);
  relaunchGeometry_ = std::move(provider);
}

// Places the window in the top right corner, with y growing upwards. A visible area at 0,0 of 1440
// by 875, a window of 600 by 400 and a menu bar of 25 give x = 1440 - 600 - 24 = 816 and y = 875 -
// 400 - 25 - 24 = 426.
std::pair<float, float> NPUpdateHelper::relaunchWindowOrigin(const RelaunchGeometry& g) {
  const double x = g.visibleX + g.visibleWidth - g.windowWidth - kRelaunchInset;
  const double y = g.visibleY + g.visibleHeight - g.windowHeight - g.menuBarHeight - kRelaunchInset;
  return {static_cast<float>(x), static_cast<float>(y)};
}

void NPUpdateHelper::launchInstaller() {
  RelaunchGeometryProvider provider;
  {
    std::lock_guard lock(stateMutex_);
    // Copied under the lock but called after it is released, so a provider that sets a new
    // provider does not deadlock on stateMutex_.
    provider = relaunchGeometry_;
  }
  auto [x, y] = relaunchWindowOrigin(provider ? provider() : RelaunchGeometry{});
  // The path is resolved again so that the swapped bundle at its real location starts, not the
  // translocated copy this process may run from.
  launchWithBundlePath(resolveInstallerBundlePath(foundation::LogFlagInfo),
                       std::vector<std::string>{"-NPWindowOrigin", floatText(x), floatText(y)},
                       0.0f);
  // Must stay last, since this process is the one that starts its successor.
  terminateApplication();
}
