#include "App/Model/NPUpdateHelperErrors.h"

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
