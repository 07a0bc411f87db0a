// The errors the update engine makes itself. Every other error reaching a callback is passed on
// unchanged from the platform (transport errors of the manifest request, file-system errors of
// unpacking and deployment). The flow tells a connection problem from other failures by code 2
// alone, whatever the domain. Every error made here carries a description a person can read
// and, for a download, the URL, the HTTP status and the sizes or digests involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

inline constexpr const char* NPUpdateHelperErrorDomain = "NPUpdateHelperErrorDomain";

enum NPUpdateHelperErrorCode : long {
  // Digest checking is on and a package has no "MD5" value, cannot be read, or differs.
  NPUpdateHelperErrorMD5Mismatch = 1,
  // The manifest is to be retrieved and no update URL is configured.
  NPUpdateHelperErrorUpdateURLNotFound = 2,
  // The installer carries publisher keys and neither the fetched manifest nor the cached copy
  // has a valid signature (or both have expired).
  NPUpdateHelperErrorFeedNotTrusted = 3,
  // A package would replace the installed application or the installer with an older version.
  NPUpdateHelperErrorOlderVersion = 4,
  // A due package section the installer cannot use: its "URL" is missing or no http or https
  // address, or a module's name is no single path component.
  NPUpdateHelperErrorInvalidPackageURL = 5,
  // Nothing is installed and the feed's application index offers nothing for this system (or
  // the system is below what the application supports): the OS-support notice.
  NPUpdateHelperErrorSystemNotSupported = 6,
  // The server's answer says the package is wrong or missing: an error status that stayed after
  // the retries (404, 403, 500...), or a body that is not its published "Bytes" (longer,
  // shorter, announced with another length, beyond the ceiling). Not a connection problem: the
  // flow shows the general failure text, and waiting for the network would not help.
  NPUpdateHelperErrorPackageUnavailable = 7,
};

// The code the flow reads as "the server or the connection failed".
inline constexpr long NPConnectionErrorCode = 2;

struct NPUpdateHelperErrors {
  static foundation::ErrorPtr md5Mismatch();
  // Code 1 naming what was compared: the URL, the expected and the actual digest ("md5" or
  // "sha256"), the size received.
  static foundation::ErrorPtr digestMismatch(const std::string& algorithm, const std::string& url,
                                             const std::optional<std::string>& expected,
                                             const std::optional<std::string>& actual,
                                             std::int64_t bytes);
  // Code 1 as well: the package's SHA-256 is missing from its signed section or differs.
  static foundation::ErrorPtr sha256Mismatch();
  // With the localized "IDS_INSTALLER_FEED_NOT_TRUSTED" as its description.
  static foundation::ErrorPtr feedNotTrusted(const std::string& reason);
  static foundation::ErrorPtr olderVersion(const std::string& installed,
                                           const std::string& offered);
  static foundation::ErrorPtr updateURLNotFound();
  // NSURLErrorDomain code 2: the manifest server answered wrongly, or a download failed.
  static foundation::ErrorPtr serverAnsweredWrongly();
  // Code 5: the section's "URL" is missing (absent url) or cannot be downloaded from; the section
  // and the address are in the reason, the client's own judgement beneath.
  static foundation::ErrorPtr invalidPackageURL(const std::string& section,
                                                const std::optional<std::string>& url,
                                                foundation::ErrorPtr underlying = nullptr);
  // Code 5 as well: a module package section whose module name the installer refuses.
  static foundation::ErrorPtr invalidModuleName(const std::string& section,
                                                const std::string& name);
  // Code 6, with the running system's version in the reason.
  static foundation::ErrorPtr systemNotSupported(const std::string& system);
  // The same, saying what the server answered (the URL and its HTTP status).
  static foundation::ErrorPtr serverAnsweredWrongly(const std::string& url, long status);
  // The manifest body passed its bound (named in the description): NSURLErrorDomain -1103.
  static foundation::ErrorPtr manifestTooLarge(const std::string& url, std::size_t bound);
  // NSCocoaErrorDomain 640 naming the folder that is full, with the system's error beneath.
  static foundation::ErrorPtr diskFull(const std::string& folder, foundation::ErrorPtr underlying);
  // What a failed package download into destination means for the run: a file that could not
  // be written is that file error (a full folder as diskFull); an answer that is not the
  // package (an error status, a body of another length) is code 6 of the engine; a failure of
  // the transport (no route, no name, refused, reset, time-out) is code 2, which the flow shows
  // as a connection problem. The URL, the status, the published size and the client's error
  // are in the user information.
  static foundation::ErrorPtr forFailedDownload(const foundation::ErrorPtr& clientError,
                                                const std::string& destination,
                                                const std::string& url = {},
                                                std::int64_t publishedBytes = -1);
  // NSCocoaErrorDomain 259: the package (or what it unpacked to) cannot be installed; the path
  // and the reason are in the user information.
  static foundation::ErrorPtr unusablePackage(const std::string& package,
                                              const std::string& reason);
  // Empty domain, code -1: deploying with administrator rights failed.
  static foundation::ErrorPtr privilegedDeploymentFailed(const std::string& output,
                                                         const std::string& description);
};
