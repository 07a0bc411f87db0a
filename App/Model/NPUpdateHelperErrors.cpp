#include "App/Model/NPUpdateHelperErrors.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"

using foundation::Dictionary;
using foundation::Error;

foundation::ErrorPtr NPUpdateHelperErrors::md5Mismatch() {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorMD5Mismatch,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 "The package does not have the digest it was published with."}});
}

foundation::ErrorPtr NPUpdateHelperErrors::digestMismatch(
    const std::string& algorithm, const std::string& url,
    const std::optional<std::string>& expected, const std::optional<std::string>& actual,
    std::int64_t bytes) {
  const std::string want = expected ? *expected : "none (the section has no " + algorithm + ")";
  const std::string got = actual ? *actual : "none (the file could not be read)";
  return Error::make(
      NPUpdateHelperErrorDomain, NPUpdateHelperErrorMD5Mismatch,
      Dictionary{{foundation::NSLocalizedDescriptionKey,
                  "The package does not have the digest it was published with."},
                 {foundation::NSLocalizedFailureReasonErrorKey,
                  "The " + algorithm + " of the " + std::to_string(bytes) + " bytes received is " +
                      got + "; the manifest gives " + want + "."},
                 {foundation::NSURLErrorFailingURLStringErrorKey, url}});
}

foundation::ErrorPtr NPUpdateHelperErrors::updateURLNotFound() {
  return Error::make(
      NPUpdateHelperErrorDomain, NPUpdateHelperErrorUpdateURLNotFound,
      Dictionary{{foundation::NSLocalizedDescriptionKey, "No update server address is set."},
                 {foundation::NSLocalizedFailureReasonErrorKey, "update URL not found"}});
}

foundation::ErrorPtr NPUpdateHelperErrors::serverAnsweredWrongly() {
  return Error::make(foundation::NSURLErrorDomain, 2,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 "The update server gave no usable answer."}});
}

foundation::ErrorPtr NPUpdateHelperErrors::serverAnsweredWrongly(const std::string& url,
                                                                 long status) {
  return Error::make(
      foundation::NSURLErrorDomain, 2,
      Dictionary{
          {foundation::NSLocalizedDescriptionKey, "The update server gave no usable answer."},
          {foundation::NSLocalizedFailureReasonErrorKey,
           "The server answered with HTTP status " + std::to_string(status) + "."},
          {"HTTPStatusCode", status},
          {foundation::NSURLErrorFailingURLStringErrorKey, url}});
}

foundation::ErrorPtr NPUpdateHelperErrors::manifestTooLarge(const std::string& url,
                                                            std::size_t bound) {
  return Error::make(
      foundation::NSURLErrorDomain, foundation::NSURLErrorDataLengthExceedsMaximum,
      Dictionary{{foundation::NSLocalizedDescriptionKey,
                  "The manifest is larger than " + std::to_string(bound) + " bytes."},
                 {foundation::NSURLErrorFailingURLStringErrorKey, url}});
}

// The domain is empty, so callers have to recognise this error by its code -1. The script's output
// travels under the plain key "output", apart from the description.
foundation::ErrorPtr NPUpdateHelperErrors::privilegedDeploymentFailed(
    const std::string& output, const std::string& description) {
  return Error::make(
      "", -1, Dictionary{{"output", output}, {foundation::NSLocalizedDescriptionKey, description}});
}

// Shares its code with md5Mismatch(), so code that tests for a digest failure handles both alike.
// Only the failure reason tells them apart.
foundation::ErrorPtr NPUpdateHelperErrors::sha256Mismatch() {
  return Error::make(
      NPUpdateHelperErrorDomain, NPUpdateHelperErrorMD5Mismatch,
      Dictionary{{foundation::NSLocalizedFailureReasonErrorKey, "SHA-256 missing or wrong"}});
}

// The localized description is the same for every cause; reason carries the particular one and is
// not localized.
foundation::ErrorPtr NPUpdateHelperErrors::feedNotTrusted(const std::string& reason) {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorFeedNotTrusted,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 NPLocalizedString("IDS_INSTALLER_FEED_NOT_TRUSTED")},
                                {foundation::NSLocalizedFailureReasonErrorKey, reason}});
}

foundation::ErrorPtr NPUpdateHelperErrors::olderVersion(const std::string& installed,
                                                        const std::string& offered) {
  return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorOlderVersion,
                     Dictionary{{foundation::NSLocalizedDescriptionKey,
                                 "The package is older than what is installed."},
                                {foundation::NSLocalizedFailureReasonErrorKey,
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
  // The key is set only when there is an error to store, so its presence means a real cause.
  if (underlying) info.set(foundation::NSUnderlyingErrorKey, underlying);
  return Error::make(foundation::NSCocoaErrorDomain, foundation::NSFileWriteOutOfSpaceError,
                     std::move(info));
}

foundation::ErrorPtr NPUpdateHelperErrors::unusablePackage(const std::string& package,
                                                           const std::string& reason) {
  return Error::make(
      foundation::NSCocoaErrorDomain, foundation::NSFileReadCorruptFileError,
      Dictionary{{foundation::NSFilePathErrorKey, package},
                 {foundation::NSLocalizedDescriptionKey, "The package cannot be installed."},
                 {foundation::NSLocalizedFailureReasonErrorKey, reason}});
}

foundation::ErrorPtr NPUpdateHelperErrors::forFailedDownload(const foundation::ErrorPtr& error,
                                                             const std::string& destination,
                                                             const std::string& url,
                                                             std::int64_t publishedBytes) {
  if (error && error->domain() == foundation::NSURLErrorDomain &&
      (error->code() == foundation::NSURLErrorCannotWriteToFile ||
       error->code() == foundation::NSURLErrorCannotCreateFile)) {
    auto underlying = error->userInfo().get(foundation::NSUnderlyingErrorKey);
    auto fileError = underlying ? underlying->asError() : nullptr;
    if (fileError && fileError->code() == foundation::NSFileWriteOutOfSpaceError)
      return diskFull(foundation::path::deletingLastComponent(destination), fileError);
    if (fileError) return fileError;
  }
  Dictionary info{
      {foundation::NSURLErrorFailingURLStringErrorKey,
       url.empty() && error
           ? error->userInfo().string(foundation::NSURLErrorFailingURLStringErrorKey).value_or("")
           : url}};
  if (publishedBytes >= 0) info.set("Bytes", publishedBytes);
  std::string reason = error ? error->localizedDescription() : std::string("no answer");
  if (error) {
    if (auto detail = error->userInfo().string(foundation::NSLocalizedFailureReasonErrorKey))
      reason += " " + *detail;
    if (auto status = error->userInfo().get("HTTPStatusCode")) info.set("HTTPStatusCode", *status);
    info.set(foundation::NSUnderlyingErrorKey, error);
  }
  info.set(foundation::NSLocalizedFailureReasonErrorKey, reason);
  const bool refusedByServer = error && error->domain() == foundation::NSURLErrorDomain &&
                               (error->code() == foundation::NSURLErrorBadServerResponse ||
                                error->code() == foundation::NSURLErrorDataLengthExceedsMaximum);
  if (refusedByServer) {
    info.set(foundation::NSLocalizedDescriptionKey,
             "The update server did not give the package as it was published.");
    return Error::make(NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable,
                       std::move(info));
  }
  info.set(foundation::NSLocalizedDescriptionKey, "The package could not be downloaded.");
  return Error::make(foundation::NSURLErrorDomain, NPConnectionErrorCode, std::move(info));
}
