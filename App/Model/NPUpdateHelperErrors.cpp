#include "App/Model/NPUpdateHelperErrors.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"

using foundation::Dictionary;
using foundation::Error;

foundation::ErrorPtr NPUpdateHelperErrors::md5Mismatch() {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorMD5Mismatch);
}

foundation::ErrorPtr NPUpdateHelperErrors::updateURLNotFound() {
  return Error::make(
      NPUpdateHelperErrorDomain, NPUpdateHelperErrorUpdateURLNotFound,
      Dictionary{{foundation::NSLocalizedFailureReasonErrorKey, "update URL not found"}});
}

foundation::ErrorPtr NPUpdateHelperErrors::serverAnsweredWrongly() {
  return Error::make(foundation::NSURLErrorDomain, 2);
}

foundation::ErrorPtr NPUpdateHelperErrors::privilegedDeploymentFailed(
    const std::string& output, const std::string& description) {
  return Error::make(
      "", -1, Dictionary{{"output", output}, {foundation::NSLocalizedDescriptionKey, description}});
}

foundation::ErrorPtr NPUpdateHelperErrors::sha256Mismatch() {
  return Error::make(
      NPUpdateHelperErrorDomain, NPUpdateHelperErrorMD5Mismatch,
      Dictionary{{foundation::NSLocalizedFailureReasonErrorKey, "SHA-256 missing or wrong"}});
}

foundation::ErrorPtr NPUpdateHelperErrors::feedNotTrusted(const std::string& reason) {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorFeedNotTrusted,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 NPLocalizedString("IDS_INSTALLER_FEED_NOT_TRUSTED")},
                                {foundation::NSLocalizedFailureReasonErrorKey, reason}});
}

foundation::ErrorPtr NPUpdateHelperErrors::olderVersion(const std::string& installed,
                                                        const std::string& offered) {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorOlderVersion,
                     Dictionary{{foundation::NSLocalizedFailureReasonErrorKey,
                                 "version " + offered + " would replace the newer " + installed}});
}

foundation::ErrorPtr NPUpdateHelperErrors::invalidPackageURL(const std::string& section,
                                                             const std::optional<std::string>& url,
                                                             foundation::ErrorPtr underlying) {
  const std::string reason =
      url ? "The section " + section + " has an unusable download URL: " + *url
          : "The section " + section + " has no download URL";
  Dictionary info{{foundation::NSLocalizedDescriptionKey, reason},
                  {foundation::NSLocalizedFailureReasonErrorKey, reason}};
  if (underlying) info.set(foundation::NSUnderlyingErrorKey, underlying);
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorInvalidPackageURL,
                     std::move(info));
}

foundation::ErrorPtr NPUpdateHelperErrors::invalidModuleName(const std::string& section,
                                                             const std::string& name) {
  const std::string reason =
      "The section " + section + " names the module \"" + name +
      "\", which is not one folder name (empty, \".\", \"..\" or with \"/\")";
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorInvalidPackageURL,
                     Dictionary{{foundation::NSLocalizedDescriptionKey, reason},
                                {foundation::NSLocalizedFailureReasonErrorKey, reason}});
}

foundation::ErrorPtr NPUpdateHelperErrors::systemNotSupported(const std::string& system) {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorSystemNotSupported,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 "The feed offers no application for system " + system},
                                {foundation::NSLocalizedFailureReasonErrorKey,
                                 "The feed offers no application for system " + system}});
}

foundation::ErrorPtr NPUpdateHelperErrors::diskFull(const std::string& folder,
                                                    foundation::ErrorPtr underlying) {
  Dictionary info{{foundation::NSFilePathErrorKey, folder},
                  {foundation::NSLocalizedDescriptionKey,
                   "There isn\u2019t enough space in the folder \u201c" + folder + "\u201d."}};
  if (underlying) info.set(foundation::NSUnderlyingErrorKey, underlying);
  return Error::make(foundation::NSCocoaErrorDomain, foundation::NSFileWriteOutOfSpaceError,
                     std::move(info));
}

foundation::ErrorPtr NPUpdateHelperErrors::unusablePackage(const std::string& package,
                                                           const std::string& reason) {
  return Error::make(foundation::NSCocoaErrorDomain, foundation::NSFileReadCorruptFileError,
                     Dictionary{{foundation::NSFilePathErrorKey, package},
                                {foundation::NSLocalizedFailureReasonErrorKey, reason}});
}

foundation::ErrorPtr NPUpdateHelperErrors::forFailedDownload(const foundation::ErrorPtr& error,
                                                             const std::string& destination) {
  if (error && error->domain() == foundation::NSURLErrorDomain &&
      (error->code() == foundation::NSURLErrorCannotWriteToFile ||
       error->code() == foundation::NSURLErrorCannotCreateFile)) {
    auto underlying = error->userInfo().get(foundation::NSUnderlyingErrorKey);
    auto fileError = underlying ? underlying->asError() : nullptr;
    if (fileError && fileError->code() == foundation::NSFileWriteOutOfSpaceError)
      return diskFull(foundation::path::deletingLastComponent(destination), fileError);
    if (fileError) return fileError;
  }
  return serverAnsweredWrongly();
}
