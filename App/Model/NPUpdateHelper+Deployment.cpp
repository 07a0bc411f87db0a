// Unpacking and deployment: a downloaded zip package into a fresh folder, its items into their
// place by the atomic replace-item swap, and the application with the administrator fallback.
#include <sys/stat.h>

#include <string_view>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPPrivilegeHelper.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/MD5.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/ZipExtraction.h"

namespace path = foundation::path;

namespace {

constexpr const char* kClassName = "NPUpdateHelper";
constexpr const char* kInstallerVendorKey = "installer_vendor";
constexpr const char* kInstallerVendor = "Taven";

}  // namespace

std::optional<std::vector<std::string>> NPUpdateHelper::unzip(const std::string& archivePath,
                                                              foundation::ErrorPtr* error) {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string folder =
      path::join(foundation::SearchPaths::temporaryDirectory(), foundation::makeUUIDString());
  foundation::ErrorPtr failure;
  if (!fm.createDirectoryAtPath(folder, true, &failure)) {
    foundation::setError(error, failure);
    return std::nullopt;
  }
  // In-process: no unzip program that could outlive the installer, and an archive that is
  // damaged or would write outside the folder is refused whole (what came out is no package).
  return unpackedItems(folder, sys::unpackZipArchive(archivePath, folder), error);
}

std::optional<std::vector<std::string>> NPUpdateHelper::unpackedItems(const std::string& folder,
                                                                      foundation::ErrorPtr failure,
                                                                      foundation::ErrorPtr* error) {
  auto& fm = foundation::FileManager::defaultManager();
  if (failure && failure->domain() == foundation::NSCocoaErrorDomain &&
      failure->code() == foundation::NSFileWriteOutOfSpaceError) {
    // Not a damaged archive: the folder it is unpacked into is full.
    failure = NPUpdateHelperErrors::diskFull(path::deletingLastComponent(folder), failure);
  }
  auto names = failure ? std::nullopt : fm.contentsOfDirectoryAtPath(folder, &failure);
  if (!names) {
    fm.removeItemAtPath(folder);
    foundation::setError(error, failure);
    return std::nullopt;
  }
  std::vector<std::string> items;
  for (const auto& name : *names) {
    if (name != "__MACOSX") items.push_back(path::join(folder, name));
  }
  // Nobody could find an empty folder again to remove it.
  if (items.empty()) fm.removeItemAtPath(folder);
  return items;
}

bool NPUpdateHelper::deploy(const std::vector<std::string>& sources, const std::string& destination,
                            foundation::ErrorPtr* error) {
  auto& fm = foundation::FileManager::defaultManager();
  foundation::ErrorPtr failure;
  // Something must be there to replace; the swap below then never leaves the place empty.
  if (!fm.fileExistsAtPath(destination) && !fm.createDirectoryAtPath(destination, true, &failure)) {
    NPLogError("Failed to create directory at path:%@ with error:%@", destination, failure);
    foundation::setError(error, failure);
    return false;
  }
  for (const auto& source : sources) {
    if (!fm.replaceItemAtPath(destination, source, nullptr, &failure)) {
      NPLogError("Failed to replaceItemAtPath:%@ withItemAtPath:%@ with error:%@", destination,
                 source, failure);
      foundation::setError(error, failure);
      return false;
    }
  }
  return true;
}

bool NPUpdateHelper::deployApp(const std::vector<std::string>& sources,
                               const std::string& destination, foundation::ErrorPtr* error) {
  return deployApp(sources, destination, PackageArchiveSource(), error);
}

bool NPUpdateHelper::deployApp(const std::vector<std::string>& sources,
                               const std::string& destination,
                               const PackageArchiveSource& archiveSource,
                               foundation::ErrorPtr* error) {
  NPLogInfo("%@ will deploy app to %@", kClassName, destination);
  // Nothing replaces the application but an application bundle.
  foundation::ErrorPtr failure = checkUnpackedPackage(
      sources, NPPackageKind::Application,
      sources.empty() ? destination : path::deletingLastComponent(sources.front()));
  if (failure) {
    foundation::setError(error, failure);
    NPLogError("%@ failed to deploy app to %@, error %@.", kClassName, destination, failure);
    return false;
  }
  bool deployed = deploy(sources, destination, &failure);
  if (!deployed) {
    NPLogError("%@ failed to do normal deployment, error %@", kClassName, failure);
    if (failure->domain() == foundation::NSCocoaErrorDomain &&
        failure->code() == foundation::NSFileWriteNoPermissionError) {
      const auto archive =
          archiveSource && !sources.empty() ? archiveSource() : std::optional<PackageArchive>();
      if (!archive) {
        // Root installs only what it has checked itself; the unpacked folder is the user's.
        NPLogError("%@ cannot deploy app to %@ with privilege: no verified package archive",
                   kClassName, destination);
      } else {
        NPLogInfo("%@ will deploy app to %@ with privilege", kClassName, destination);
        deployed = deployWithPrivilege(destination, *archive, path::lastComponent(sources.front()),
                                       &failure);
      }
    }
  }
  if (!deployed) {
    foundation::setError(error, failure);
    NPLogError("%@ failed to deploy app to %@, error %@.", kClassName, destination, failure);
    return false;
  }
  NPLogInfo("%@ did deploy app to %@.", kClassName, destination);
  updateInstallerSettings();
  return true;
}

bool NPUpdateHelper::deployWithPrivilege(const std::string& destination,
                                         const PackageArchive& archive,
                                         const std::string& bundleName,
                                         foundation::ErrorPtr* error) {
  std::string output;
  std::optional<std::string> description;
  std::optional<long> status;
  const std::string parent = path::deletingLastComponent(destination);
  const std::vector<std::string> arguments =
      archive.treeSHA256 ? std::vector<std::string>{"--delta", destination, archive.path, parent,
                                                    archive.digest, *archive.treeSHA256}
                         : std::vector<std::string>{destination, archive.path, parent,
                                                    archive.digest, bundleName};
  if (NPPrivilegeHelper::runProcessAsAdministrator(privilegedHelperPath(), arguments, &output,
                                                   &description, &status))
    return true;
  if (archive.treeSHA256 && status == kPrivilegedDeltaRefusedStatus && archive.fullPackage) {
    NPLogWarn("%@ root refused the delta for %@, taking the full package: %@", kClassName,
              destination, description.value_or(""));
    if (auto full = archive.fullPackage())
      return deployWithPrivilege(destination, *full, bundleName, error);
    NPLogError("%@ cannot deploy app to %@ with privilege: no verified package archive",
               kClassName, destination);
  }
  foundation::setError(
      error, NPUpdateHelperErrors::privilegedDeploymentFailed(output, description.value_or("")));
  return false;
}

std::string NPUpdateHelper::privilegedHelperPath(const std::string& installedPath,
                                                const std::string& bundlePath) {
  struct stat st;
  if (::lstat(installedPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return installedPath;
  return path::join(bundlePath, "Contents/Helpers/corvane-install-helper");
}

std::string NPUpdateHelper::privilegedHelperPath() {
  return privilegedHelperPath(kInstalledHelperPath, foundation::Bundle::mainBundle()->bundlePath());
}

std::optional<NPUpdateHelper::PackageArchive> NPUpdateHelper::packageArchive(
    const NPINISection& section, const std::string& path) const {
  // With publisher keys root checks the signed SHA-256, the digest the download was held to.
  if (NPFeedTrust::publicKeys().required) {
    auto sha256 = section.valueForKey("SHA256");
    if (!sha256) return std::nullopt;
    return PackageArchive{path, "sha256:" + *sha256};
  }
  auto digest = shouldVerifyMD5() ? section.valueForKey("MD5") : MD5::md5ValueOfFileAtPath(path);
  if (!digest) return std::nullopt;
  return PackageArchive{path, "md5:" + *digest};
}

std::string NPUpdateHelper::installerSettingsPath() {
  return path::join(supportFolder(), "InstallerSettings.plist");
}

void NPUpdateHelper::updateInstallerSettings() {
  const std::string file = installerSettingsPath();
  auto& fm = foundation::FileManager::defaultManager();
  foundation::ErrorPtr readError;
  auto stored = foundation::PropertyList::readOwnFile(file, &readError);
  if ((!stored || !stored->asDictionary()) && fm.fileExistsAtPath(file)) {
    // It may hold what only the application knows (a license key): what cannot be read is not
    // replaced.
    NPLogError("%@ cannot read %@, left as it is: %@", kClassName, file, readError);
    return;
  }
  auto settings =
      stored && stored->asDictionary() ? *stored->asDictionary() : foundation::Dictionary();
  if (settings.string(kInstallerVendorKey) == std::optional<std::string>(kInstallerVendor)) return;
  settings.set(kInstallerVendorKey, kInstallerVendor);
  // The application reads the brand when it finds it; a write that fails changes nothing else.
  fm.createDirectoryAtPath(path::deletingLastComponent(file), true);
  foundation::PropertyList::writeFile(foundation::Value(std::move(settings)), file);
}
