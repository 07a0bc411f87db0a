// The section update run: every due package downloaded and verified with byte-based progress,
// the running application stopped, every package unpacked and deployed by its kind, data-file
// versions recorded, module installations reported, the application launched after success.
//
// The run works on the engine's queue and waits there for each download; the download's
// callbacks run on the main thread and write the run's state, which the queue reads only after
// the completion has signalled. Every progress report and the final step run on the main thread
// while the queue waits.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPPackageStream.h"
#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OwnFolder.h"
#include "Platform/Foundation/XML.h"

namespace path = foundation::path;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kClassName = "NPUpdateHelper";

foundation::Dictionary message(const char* key) {
  return {{"message", NPLocalizedString(key)}};
}

bool isDataFile(NPSectionType kind) {
  return kind == NPSectionTypeDeviceXML || kind == NPSectionTypeDeviceIcon ||
         kind == NPSectionTypeSmartCards || kind == NPSectionTypeNotificationCards;
}

// What one download's callbacks (main thread) leave for the queue.
struct DownloadState {
  std::int64_t sectionLength = 0;
  std::int64_t received = 0;
  double durationMilliseconds = 0;
  Clock::time_point start;
  net::DownloadDigests digests;  // computed while the body arrived
};

struct ModuleRecord {
  std::int64_t size = 0;
  std::int64_t duration = 0;
};

class SectionUpdateRun : public std::enable_shared_from_this<SectionUpdateRun> {
 public:
  SectionUpdateRun(std::shared_ptr<NPUpdateHelper> helper, std::string operation,
                   NPProgressHandler progress, NPSectionsUpdateHandler completion)
      : helper_(std::move(helper)),
        operation_(std::move(operation)),
        progressHandler_(std::move(progress)),
        completionHandler_(std::move(completion)) {}

  void run(const NPSectionList& requested) {
    helper_->setUpdating(true);
    helper_->setApplicationEnded(false);
    // A killed earlier run may have left downloads, unpack folders and swap copies.
    helper_->removeLeftovers();
    buildRunList(requested);
    // Partial downloads of packages the manifest no longer offers as they were kept.
    helper_->removeStalePartialDownloads();
    countTotalBytes();
    downloadAll();
    announceInstallations();
    if (!packages_.empty()) collectNewlyInstalled();
    installAll();
    helper_->setUpdating(false);
    dispatch::MainQueue::main().sync([this] { finish(); });
  }

 private:
  // The checks again, kept to what the caller asked for (by identity): application, modules,
  // device description and icons, smart cards, notification cards.
  void buildRunList(const NPSectionList& requested) {
    NPSectionList candidates;
    if (auto app = helper_->checkAppUpdate()) candidates.push_back(app);
    for (auto& module : helper_->checkModulesUpdate()) candidates.push_back(module);
    for (auto& data : helper_->checkDeviceXMLAndIconUpdate()) candidates.push_back(data);
    if (auto cards = helper_->checkSmartCardsUpdate()) candidates.push_back(cards);
    if (auto notes = helper_->checkNotificationsUpdate()) candidates.push_back(notes);
    for (auto& section : candidates) {
      auto held = [&](const auto& list) {
        return std::find(list.begin(), list.end(), section) != list.end();
      };
      if (held(requested) && !held(runList_)) runList_.push_back(section);
    }
  }

  void countTotalBytes() {
    for (const auto& section : runList_) {
      auto text = section->valueForKey("Bytes");
      if (!text) {
        NPLogError("%s string of total bytes not found", operation_);
        continue;
      }
      std::int64_t bytes = VersionComparison::integerValue(*text);
      if (bytes == 0) {
        NPLogError("%s invalid string of total bytes: %@", operation_, *text);
        continue;
      }
      // A delta on offer is what the bar counts (the full package is added if it fails).
      if (const std::int64_t delta = helper_->deltaBytesForSection(*section); delta > 0)
        bytes = delta;
      // Two sections claiming the largest size still give a sensible (saturated) total.
      if (bytes < 0 || __builtin_add_overflow(totalBytes_, bytes, &totalBytes_))
        totalBytes_ = bytes < 0 ? totalBytes_ : std::numeric_limits<std::int64_t>::max();
    }
  }

  // Main thread, while the queue waits.
  void report(const foundation::Dictionary& info) {
    dispatch::MainQueue::main().sync([&] {
      if (progressHandler_) progressHandler_(progress_, info);
    });
  }

  // A section the publisher broke (no usable URL, a module name that is no folder name) is a
  // failure of the whole run, found before anything is downloaded, never something to skip.
  bool checkSections() {
    for (const auto& section : runList_) {
      if ((runError_ = NPUpdateHelper::unusableSectionError(*section))) {
        NPLogError("%@ cannot install %@: %@", kClassName, section, runError_);
        return false;
      }
    }
    return true;
  }

  void downloadAll() {
    if (!checkSections()) return;
    auto& fm = foundation::FileManager::defaultManager();
    for (const auto& section : runList_) {
      const std::string url = *section->valueForKey("URL");
      auto downloadPath = helper_->downloadPathForSection(*section);
      if (!downloadPath) {
        packages_.emplace_back();
        continue;
      }
      if (auto bundle = buildFromDelta(*section)) {
        stagedBundles_.insert(*bundle);
        packages_.emplace_back(*bundle);
        continue;
      }
      fm.removeItemAtPath(*downloadPath);
      report(message("IDS_INSTALLER_DOWNLOADING"));

      const bool isModule = NPUpdateHelper::typeOfSection(*section) == NPSectionTypeModulePackage;
      const bool firstInstall = helper_->isFirstInstallation(*section);
      auto options = helper_->packageDownloadOptions(*section, *downloadPath);
      // A zip package is unpacked into its staging folder while it arrives; nothing of it is
      // deployed before its digest has matched below.
      const std::int64_t published = NPUpdateHelper::publishedSize(*section);
      std::shared_ptr<NPPackageStream> stream;
      if (NPUpdateHelper::isZipPackageWithSection(*section) && options.partialPath &&
          (published < 0 || published >= NPPackageStream::minimumBytes())) {
        stream = NPPackageStream::start(*options.partialPath, published);
        options.observer = stream;
      }
      auto state = download(url, *downloadPath, std::move(options), published);
      if (stream) stream->bodyEnded();
      const auto duration = static_cast<std::int64_t>(state->durationMilliseconds);
      if (runError_) {
        if (stream) stream->discard();
        if (isModule)
          helper_->sendModuleInfo(*section, runError_, firstInstall, state->received, duration);
        return;
      }
      report(message("IDS_INSTALLER_DOWNLOADING"));
      // The digests were taken from the very buffers that went into the file: no second read.
      const auto verdict = helper_->verifyPackage(*section, state->digests);
      if (verdict != NPUpdateHelper::PackageVerdict::Accepted) {
        // What the stream unpacked from a body that is not the package goes unused.
        if (stream) stream->discard();
        packages_.emplace_back();
        runError_ =
            NPUpdateHelper::packageError(verdict, *section, state->digests, state->received);
        if (verdict == NPUpdateHelper::PackageVerdict::MD5Wrong)
          NPLogError("%@ md5 is wrong", *downloadPath);
        else
          NPLogError("%@ sha256 is wrong", *downloadPath);
        NPLogError("%@ the package of %@ from %@ is refused: %@", kClassName, section->name(), url,
                   runError_);
        if (isModule)
          helper_->sendModuleInfo(*section, runError_, firstInstall, state->received, duration);
        return;
      }
      packages_.emplace_back(*downloadPath);
      streams_.resize(packages_.size());
      streams_.back() = std::move(stream);
      if (isModule) moduleRecords_[section->name()] = {state->received, duration};
    }
  }

  // The new bundle built from the installed one and the section's delta, when one is offered
  // and everything about it holds (NPUpdateHelper+Delta.cpp). Otherwise absent: the full
  // package is downloaded in the same run, and its bytes are added to what the bar counts.
  std::optional<std::string> buildFromDelta(const NPINISection& section) {
    std::int64_t arrived = 0;
    const auto start = Clock::now();
    auto build = helper_->buildFromDelta(
        section,
        [this, &arrived](const std::string& url, const std::string& destination,
                         net::DownloadOptions options) -> std::optional<net::DownloadDigests> {
          report(message("IDS_INSTALLER_DOWNLOADING"));
          const std::int64_t bytes = options.expectedBytes;
          auto state = download(url, destination, std::move(options), bytes);
          arrived = state->received;
          if (runError_) {
            // What arrived stays counted, so the bar goes on from where it stood.
            runError_ = nullptr;
            doneBytes_ += arrived;
            return std::nullopt;
          }
          return state->digests;
        });
    if (build.bundle && build.privilegedDelta) rootDeltas_[*build.bundle] = *build.privilegedDelta;
    if (build.attempted && !build.bundle) {
      // The delta's share of the total becomes what it took, and the full package is added.
      const std::int64_t full = std::max<std::int64_t>(NPUpdateHelper::publishedSize(section), 0);
      const std::int64_t change = full - build.bytes + arrived;
      if (__builtin_add_overflow(totalBytes_, change, &totalBytes_))
        totalBytes_ = std::numeric_limits<std::int64_t>::max();
    }
    // A module's report gives what its installation downloaded: the delta.
    if (build.bundle && NPUpdateHelper::typeOfSection(section) == NPSectionTypeModulePackage)
      moduleRecords_[section.name()] = {
          arrived,
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()};
    return build.bundle;
  }

  // Root refused the delta of section: its full package, downloaded and verified now (its bytes
  // added to what the bar counts), as the administrator fallback takes it; absent when it
  // cannot be had. The package is removed with the section's other files after its deployment.
  std::optional<NPUpdateHelper::PackageArchive> fullPackageForRoot(const NPINISection& section) {
    auto downloadPath = helper_->downloadPathForSection(section);
    if (!downloadPath) return std::nullopt;
    auto& fm = foundation::FileManager::defaultManager();
    fm.removeItemAtPath(*downloadPath);
    rootPackage_ = *downloadPath;
    const std::int64_t full = std::max<std::int64_t>(NPUpdateHelper::publishedSize(section), 0);
    if (__builtin_add_overflow(totalBytes_, full, &totalBytes_))
      totalBytes_ = std::numeric_limits<std::int64_t>::max();
    report(message("IDS_INSTALLER_DOWNLOADING"));
    auto state = download(*section.valueForKey("URL"), *downloadPath,
                          helper_->packageDownloadOptions(section, *downloadPath),
                          NPUpdateHelper::publishedSize(section));
    if (runError_) return std::nullopt;
    const auto verdict = helper_->verifyPackage(section, state->digests);
    if (verdict != NPUpdateHelper::PackageVerdict::Accepted) {
      runError_ = NPUpdateHelper::packageError(verdict, section, state->digests, state->received);
      NPLogError("%@ the package of %@ is refused: %@", kClassName, section.name(), runError_);
      return std::nullopt;
    }
    return helper_->packageArchive(section, *downloadPath);
  }

  // Starts one download (hashing its body for the digests to be checked) and waits for its
  // completion.
  // The body must have the section's published size (-1: none known, the ceiling applies).
  std::shared_ptr<DownloadState> download(const std::string& url, const std::string& destination,
                                          net::DownloadOptions options,
                                          std::int64_t publishedSize) {
    auto state = std::make_shared<DownloadState>();
    auto self = shared_from_this();
    state->start = Clock::now();
    options.expectedBytes = publishedSize;
    NPUpdateHelper::downloadPackage(
        url, destination, options,
        [self, state](const NPUpdateHelper::DownloadProgress& p) {
          if (state->sectionLength == 0) state->sectionLength = p.total;
          self->progress_ =
              self->totalBytes_ > 0
                  ? static_cast<float>(static_cast<double>(self->doneBytes_ + p.completed) /
                                       static_cast<double>(self->totalBytes_))
                  : 0.0f;
          state->received = p.completed;
          if (self->progressHandler_)
            self->progressHandler_(self->progress_, message("IDS_INSTALLER_DOWNLOADING"));
        },
        [self, state, destination, url, publishedSize](const std::optional<std::string>&,
                                                       foundation::ErrorPtr error,
                                                       const net::DownloadDigests& digests) {
          state->digests = digests;
          state->durationMilliseconds =
              std::chrono::duration<double>(Clock::now() - state->start).count() * 1000.0;
          // The client's own error is not passed on: the flow shows code 2 as a connection
          // problem. A file that could not be written (a full disk) is no such problem.
          if (error) {
            self->runError_ =
                NPUpdateHelperErrors::forFailedDownload(error, destination, url, publishedSize);
            NPLogError("%@ failed to download %@ into %@: %@", kClassName, url, destination,
                       self->runError_);
          } else if (__builtin_add_overflow(self->doneBytes_, state->sectionLength,
                                            &self->doneBytes_)) {
            self->doneBytes_ = std::numeric_limits<std::int64_t>::max();
          }
          self->downloaded_.release();
        });
    downloaded_.acquire();
    return state;
  }

  void announceInstallations() {
    for (std::size_t i = 0; i < packages_.size() && !runError_; ++i) {
      if (packages_[i] && NPUpdateHelper::isZipPackageWithSection(*runList_[i]))
        report(message("IDS_INSTALLER_INSTALLING"));
    }
    // Once more right before installing: an instance may have been started meanwhile.
    stopApplicationIfAffected();
  }

  // The application is stopped when its own bundle is replaced, and when a module it has loaded
  // is (the application reads its modules at start, so it must start again to use the new one);
  // only its instances that run from the installed bundle are ended, and the hand-over starts it
  // again. A copy elsewhere, a module installed for the first time, or data files leave it running.
  void stopApplicationIfAffected() {
    if (runError_) return;
    bool moduleReplaced = false;
    for (std::size_t i = 0; i < packages_.size(); ++i) {
      if (!packages_[i]) continue;
      const NPSectionType kind = NPUpdateHelper::typeOfSection(*runList_[i]);
      if (kind == NPSectionTypeApplicationPackage) {
        if (auto destination = helper_->deploymentPathForSection(*runList_[i])) {
          // Nothing runs from a bundle that is not there: no look at /proc for a first install.
          if (foundation::FileManager::defaultManager().fileExistsAtPath(*destination))
            NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier, *destination);
          if (*destination == NPUpdateHelper::applicationBundlePath())
            helper_->setApplicationEnded(true);
        }
      } else if (kind == NPSectionTypeModulePackage &&
                 helper_->isSectionUpdatedRequireRelaunch(*runList_[i])) {
        moduleReplaced = true;
      }
    }
    if (moduleReplaced) {
      NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier,
                                            NPUpdateHelper::applicationBundlePath());
      helper_->setApplicationEnded(true);
    }
  }

  void collectNewlyInstalled() {
    for (const auto& section : runList_) {
      std::optional<std::string> installed = std::string();
      switch (NPUpdateHelper::typeOfSection(*section)) {
        case NPSectionTypeModulePackage:
          installed = helper_->currentVersionOfPlugin(*section);
          break;
        case NPSectionTypeDeviceXML:
          installed = helper_->currentVersionOfDevicesXML();
          break;
        case NPSectionTypeDeviceIcon:
          installed = helper_->currentVersionOfDeviceIcons();
          break;
        case NPSectionTypeSmartCards:
          installed = helper_->currentVersionOfSmartCard();
          break;
        case NPSectionTypeNotificationCards:
          installed = helper_->currentVersionOfNotification();
          break;
        default:
          break;
      }
      if (!installed) newlyInstalled_.push_back(section);
    }
  }

  void installAll() {
    installEach();
    // Streams of packages a failure left uninstalled remove their staging folders.
    for (auto& stream : streams_)
      if (stream) stream->discard();
    streams_.clear();
  }

  void installEach() {
    auto& fm = foundation::FileManager::defaultManager();
    for (std::size_t i = 0; i < packages_.size() && !runError_; ++i) {
      if (!packages_[i]) continue;
      const auto& section = runList_[i];
      const std::string& package = *packages_[i];
      const NPSectionType kind = NPUpdateHelper::typeOfSection(*section);
      std::optional<std::vector<std::string>> items;
      auto& stream = i < streams_.size() ? streams_[i] : noStream_;
      if (stagedBundles_.count(package)) {
        items = std::vector<std::string>{package};  // built from a delta, already checked
      } else if (NPUpdateHelper::isZipPackageWithSection(*section)) {
        items = stream ? stream->finish(package, &runError_)
                       : NPUpdateHelper::unzip(package, &runError_);
      }
      stream.reset();
      // Whatever was not moved into place goes; the unpack folder is nobody's afterwards.
      auto removeUnpacked = [&] {
        if (items && !items->empty())
          fm.removeItemAtPath(path::deletingLastComponent(items->front()));
      };
      if (!runError_) {
        auto destination = helper_->deploymentPathForSection(*section);
        if (!destination) {
          NPLogError("%@: failed to get deployment path for section %@", kClassName, section);
          removeUnpacked();
          continue;
        }
        // The folder the item goes into is the user's own, not a link planted in its place.
        const std::string folder = path::deletingLastComponent(*destination);
        if (kind == NPSectionTypeModulePackage || !items) {
          if (!fm.fileExistsAtPath(folder)) fm.createDirectoryAtPath(folder, true);
          if (const std::string problem = foundation::ownFolderProblem(folder); !problem.empty()) {
            runError_ = foundation::ownFolderError(folder, problem);
            NPLogError("%@: refusing to deploy %@ into %@: it %@", kClassName, section->name(),
                       folder, problem);
            removeUnpacked();
            continue;
          }
        }
        if (items)
          deployUnpacked(*section, kind, *items, *destination, package);
        else
          placeFile(kind, package, *destination);
      }
      removeUnpacked();
      fm.removeItemAtPath(package);
      if (rootPackage_) fm.removeItemAtPath(*std::exchange(rootPackage_, std::nullopt));
      // Only what is in place is recorded: a failed data file is tried again on the next run.
      if (isDataFile(kind) && !runError_) {
        if (auto version = section->valueForKey("LatestVersion"))
          helper_->recordHistoryVersion(section->name(), *version, &runError_);
      }
    }
  }

  // Device description, smart cards, notification cards: single files moved into place.
  void placeFile(NPSectionType kind, const std::string& package, const std::string& destination) {
    auto& fm = foundation::FileManager::defaultManager();
    const std::string folder = path::deletingLastComponent(destination);
    if (!fm.fileExistsAtPath(folder)) fm.createDirectoryAtPath(folder, true);
    if (kind == NPSectionTypeDeviceXML) {
      // The application reads the description as Base64 text; a document that is not XML is
      // placed as it came.
      auto bytes = fm.contentsAtPath(package);
      std::string_view text =
          bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                : std::string_view();
      if (bytes && NPIsValidUTF8(text) && foundation::XML::isWellFormed(text) &&
          !fm.writeAtomically(package, foundation::base64EncodedString(text), &runError_))
        return;
    }
    // The swap: never a moment without a file at the destination.
    fm.replaceItemAtPath(destination, package, nullptr, &runError_);
  }

  void deployUnpacked(const NPINISection& section, NPSectionType kind,
                      const std::vector<std::string>& items, const std::string& destination,
                      const std::string& package) {
    switch (kind) {
      case NPSectionTypeApplicationPackage:
        if (auto newer = items.empty()
                             ? std::nullopt
                             : helper_->newerVersionReplacedBy(section, NPApplicationSectionName,
                                                               items.front(), destination)) {
          runError_ = NPUpdateHelperErrors::olderVersion(*newer, section.name());
          NPLogError("%@: refusing to replace version %@ at %@ with %@", kClassName, *newer,
                     destination, section.name());
          break;
        }
        // The archive goes along for the administrator fallback, which unpacks it anew as root;
        // its digest is taken only if that fallback runs.
        NPUpdateHelper::deployApp(
            items, destination,
            [this, &section, &package]() -> std::optional<NPUpdateHelper::PackageArchive> {
              if (!stagedBundles_.count(package)) return helper_->packageArchive(section, package);
              // Root checks an archive or builds from a delta itself, never takes the bundle
              // built here: the delta kept for it, and the full package should root refuse it.
              auto delta = rootDeltas_.find(package);
              if (delta == rootDeltas_.end()) return std::nullopt;
              auto archive = delta->second;
              archive.fullPackage = [this, &section] { return fullPackageForRoot(section); };
              return archive;
            },
            &runError_);
        break;
      case NPSectionTypeDeviceIcon:
        if ((runError_ =
                 NPUpdateHelper::checkUnpackedPackage(items, NPPackageKind::DeviceIcons, package)))
          NPLogError("%@ failed to deploy %@ to %@, error %@.", kClassName, section.name(),
                     destination, runError_);
        else
          NPUpdateHelper::deploy(items, destination, &runError_);
        break;
      case NPSectionTypeModulePackage: {
        const bool firstInstall = !foundation::Bundle::bundleWithPath(destination);
        ModuleRecord record;
        if (auto known = moduleRecords_.find(section.name()); known != moduleRecords_.end())
          record = known->second;
        runError_ = NPUpdateHelper::checkUnpackedPackage(items, NPPackageKind::Module, package);
        if (runError_ || !NPUpdateHelper::deploy(items, destination, &runError_))
          NPLogError("%@: failed to install plugin %@", kClassName, section.name());
        helper_->sendModuleInfo(section, runError_, firstInstall, record.size, record.duration);
        break;
      }
      default:
        break;
    }
  }

  // Main thread: the last report, the result, and the hand-over after success.
  void finish() {
    if (progressHandler_) {
      progressHandler_(progress_, runError_ ? foundation::Dictionary{{"error", runError_}}
                                            : message("IDS_INSTALLER_COMPLETE"));
    }
    if (!completionHandler_) return;
    std::erase_if(runList_, [this](const auto& section) {
      return std::find(newlyInstalled_.begin(), newlyInstalled_.end(), section) !=
             newlyInstalled_.end();
    });
    foundation::Array sections;
    for (const auto& section : runList_)
      sections.emplace_back(std::shared_ptr<const foundation::Object>(section));
    foundation::Dictionary result{{"sections", std::move(sections)}};
    if (runError_) {
      result.set("error", runError_);
      NPLogError("%@ failed to update %@ with error %@", kClassName, runList_, runError_);
    }
    completionHandler_(result, runError_, foundation::Value());
    if (!runError_) helper_->launchApp();
  }

  std::shared_ptr<NPUpdateHelper> helper_;
  const std::string operation_;
  NPProgressHandler progressHandler_;
  NPSectionsUpdateHandler completionHandler_;

  NPSectionList runList_;
  std::int64_t totalBytes_ = 0;
  std::int64_t doneBytes_ = 0;
  float progress_ = 0;
  foundation::ErrorPtr runError_;
  std::vector<std::optional<std::string>> packages_;  // one per section dealt with; absent: none
  // By package: the stream that unpacked it while it downloaded, if one did.
  std::vector<std::shared_ptr<NPPackageStream>> streams_;
  std::shared_ptr<NPPackageStream> noStream_;
  std::map<std::string, ModuleRecord> moduleRecords_;
  NPSectionList newlyInstalled_;
  std::set<std::string> stagedBundles_;  // packages_ entries that are bundles built from deltas
  // Bundles built from deltas where the deployment needs root: the delta root builds from.
  std::map<std::string, NPUpdateHelper::PackageArchive> rootDeltas_;
  std::optional<std::string> rootPackage_;  // a full package fetched after root refused a delta
  dispatch::Semaphore downloaded_{0};
};

}  // namespace

void NPUpdateHelper::updateWithSections(NPSectionList sections, NPProgressHandler progressHandler,
                                        NPSectionsUpdateHandler completionHandler) {
  auto run = std::make_shared<SectionUpdateRun>(
      shared_from_this(), NP_FUNCTION, std::move(progressHandler), std::move(completionHandler));
  queue().async([run, sections = std::move(sections)] { run->run(sections); });
}
