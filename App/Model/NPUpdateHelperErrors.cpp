#include "App/Model/NPUpdateHelperErrors.h"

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
