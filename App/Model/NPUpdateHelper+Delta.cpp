// Delta updates: the offer for the installed version, its download and the new bundle built
// beside the installed one, every step checked; anything amiss leaves the full package to the
// run, with a log line that says why.
#include <unistd.h>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/Delta/DeltaApply.h"

namespace path = foundation::path;

namespace {

constexpr const char* kClassName = "NPUpdateHelper";

bool takesDeltas(NPSectionType kind) {
  return kind == NPSectionTypeApplicationPackage || kind == NPSectionTypeModulePackage ||
         kind == NPSectionTypeInstallerPackage;
}

// Whether this process can swap the bundle at destination itself. Where it cannot, the
// administrator path installs the full package, which root checks on its own.
bool deployableWithoutPrivilege(const std::string& destination) {
  return ::access(path::deletingLastComponent(destination).c_str(), W_OK) == 0 &&
         ::access(destination.c_str(), W_OK) == 0;
}

}  // namespace

std::optional<NPDeltaOffer> NPUpdateHelper::deltaOfferForSection(
    const NPINISection& section) const {
  if (!takesDeltas(typeOfSection(section)) || NPDeltaOffer::offeredVersions(section).empty())
    return std::nullopt;
  auto destination = deploymentPathForSection(section);
  auto installed = currentVersionOfPlugin(section);
  if (!destination || !installed) return std::nullopt;
  std::string problem;
  auto offer = NPDeltaOffer::offerOfSection(section, *installed, &problem);
  if (!offer) {
    if (!problem.empty())
      NPLogWarn("%@ the delta offer of %@ is unusable, taking the full package: %@", kClassName,
                section.name(), problem);
    return std::nullopt;
  }
  // As for the package: a signed feed's delta travels over https.
  if (!NPFeedTrust::packageAddressAllowed(offer->url, NPFeedTrust::publicKeys())) {
    NPLogWarn("%@ refuses the plain http delta %@ of a signed feed, taking the full package",
              kClassName, offer->url);
    return std::nullopt;
  }
  if (!deployableWithoutPrivilege(*destination)) {
    // The application's and the installer's deployments have a privileged path that takes
    // deltas; a module's has none.
    if (typeOfSection(section) == NPSectionTypeModulePackage) {
      NPLogInfo("%@ %@ needs administrator rights: the full package of %@, not its delta",
                kClassName, *destination, section.name());
      return std::nullopt;
    }
    NPLogInfo("%@ %@ needs administrator rights: root builds %@ from its delta", kClassName,
              *destination, section.name());
  }
  return offer;
}

std::int64_t NPUpdateHelper::deltaBytesForSection(const NPINISection& section) const {
  auto offer = deltaOfferForSection(section);
  return offer ? offer->bytes : -1;
}

NPUpdateHelper::DeltaBuild NPUpdateHelper::buildFromDelta(const NPINISection& section,
                                                          const DeltaFetch& fetch) const {
  DeltaBuild build;
  auto offer = deltaOfferForSection(section);
  if (!offer) return build;
  build.attempted = true;
  build.bytes = offer->bytes;
  const std::string destination = *deploymentPathForSection(section);
  auto& fm = foundation::FileManager::defaultManager();
  auto fallBack = [&](const std::string& why) {
    NPLogWarn("%@ the delta of %@ from %@ failed, taking the full package: %@", kClassName,
              section.name(), offer->fromVersion, why);
    return build;
  };
  NPLogInfo("%@ takes the delta of %@ from %@ (%ld bytes)", kClassName, section.name(),
            offer->fromVersion, static_cast<long>(offer->bytes));

  const std::string temporary = foundation::SearchPaths::temporaryDirectory();
  const std::string deltaFile = path::join(temporary, foundation::makeUUIDString());
  net::DownloadOptions options;
  options.computeSHA256 = true;
  options.expectedBytes = offer->bytes;
  options.retry = net::defaultRetryPolicy();
  auto digests = fetch(offer->url, deltaFile, options);
  if (!digests) {
    fm.removeItemAtPath(deltaFile);
    return fallBack("the download from " + offer->url + " failed");
  }
  if (!digests->sha256 || !foundation::constantTimeEquals(*digests->sha256, offer->sha256)) {
    fm.removeItemAtPath(deltaFile);
    return fallBack("its SHA-256 " + digests->sha256.value_or("(none)") + " is not " +
                    offer->sha256);
  }
  // A fresh unpack folder like unzip()'s, so a killed run's is found and removed as one.
  const std::string folder = path::join(temporary, foundation::makeUUIDString());
  const std::string bundle = path::join(folder, path::lastComponent(destination));
  foundation::ErrorPtr error;
  if (!fm.createDirectoryAtPath(folder, true, &error)) {
    fm.removeItemAtPath(deltaFile);
    return fallBack(error ? error->description() : "cannot make " + folder);
  }
  sys::delta::DeltaApplyReport report;
  error = sys::delta::applyDelta(deltaFile, destination, bundle, {offer->treeSHA256}, &report);
  // Root builds its own bundle from the delta where this process cannot deploy: the delta goes
  // into the folder with the bundle built here, and with it when that is removed.
  const bool forRoot = !error && !deployableWithoutPrivilege(destination);
  const std::string keptDelta = bundle + ".delta";
  if (forRoot && !fm.moveItemAtPath(deltaFile, keptDelta, &error)) {
    fm.removeItemAtPath(deltaFile);
    fm.removeItemAtPath(folder);
    return fallBack(error ? error->description() : "cannot keep the delta for root");
  }
  fm.removeItemAtPath(deltaFile);
  if (error) {
    fm.removeItemAtPath(folder);
    return fallBack(error->description());
  }
  if (forRoot)
    build.privilegedDelta = PackageArchive{keptDelta, "sha256:" + offer->sha256, offer->treeSHA256, {}};
  NPLogInfo("%@ built %@ from the delta: %ld same (%ld shared blocks), %ld patched, %ld new",
            kClassName, bundle, static_cast<long>(report.sameFiles),
            static_cast<long>(report.reflinkedFiles), static_cast<long>(report.patchedFiles),
            static_cast<long>(report.newFiles));
  build.bundle = bundle;
  return build;
}
