// Error objects: a domain, an integer code and user information, as the platform makes them.
//
// The text form is the platform's: Error Domain=<domain> Code=<code> "<description>"
// UserInfo={<key>=<value>, ...}. The description is the user information's localized
// description when there is one, otherwise the generic "The operation couldn’t be completed."
// sentence that names domain and code.
#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"

namespace foundation {

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// Cocoa file-system codes used here.
inline constexpr long NSFileNoSuchFileError = 4;
inline constexpr long NSFileReadUnknownError = 256;
inline constexpr long NSFileReadNoPermissionError = 257;
inline constexpr long NSFileReadCorruptFileError = 259;
inline constexpr long NSFileWriteUnknownError = 512;
inline constexpr long NSFileWriteNoPermissionError = 513;
inline constexpr long NSFileWriteFileExistsError = 516;
inline constexpr long NSFileWriteOutOfSpaceError = 640;
inline constexpr long NSFileWriteVolumeReadOnlyError = 642;

// URL loading codes of the HTTP client (negative, as the platform's are). Code 2, which the
// update flow reserves for "the server answered wrongly", is never one of them.
inline constexpr long NSURLErrorUnknown = -1;
inline constexpr long NSURLErrorCancelled = -999;
inline constexpr long NSURLErrorBadURL = -1000;
inline constexpr long NSURLErrorTimedOut = -1001;
inline constexpr long NSURLErrorUnsupportedURL = -1002;
inline constexpr long NSURLErrorCannotFindHost = -1003;
inline constexpr long NSURLErrorCannotConnectToHost = -1004;
inline constexpr long NSURLErrorNetworkConnectionLost = -1005;
inline constexpr long NSURLErrorNotConnectedToInternet = -1009;
inline constexpr long NSURLErrorBadServerResponse = -1011;
inline constexpr long NSURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr long NSURLErrorSecureConnectionFailed = -1200;
inline constexpr long NSURLErrorServerCertificateUntrusted = -1202;
inline constexpr long NSURLErrorCannotCreateFile = -3000;
inline constexpr long NSURLErrorCannotWriteToFile = -3003;
inline constexpr long NSURLErrorCannotMoveFile = -3005;

class Error {
 public:
  Error(std::string domain, long code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

  static std::shared_ptr<const Error> make(std::string domain, long code,
                                           Dictionary userInfo = {}) {
    return std::make_shared<const Error>(std::move(domain), code, std::move(userInfo));
  }
  // A Cocoa file-system error for a failed call whose errno is given, with the path.
  static std::shared_ptr<const Error> fromErrno(int err, const std::string& path, bool writing);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }

  std::string localizedDescription() const;
  std::string description() const;

 private:
  std::string domain_;
  long code_;
  Dictionary userInfo_;
};

using ErrorPtr = std::shared_ptr<const Error>;

// Out-argument helper: writes the error only when the caller asked for it.
inline void setError(ErrorPtr* out, ErrorPtr error) {
  if (out) *out = std::move(error);
}

}  // namespace foundation
