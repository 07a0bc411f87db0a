// The one rule for an address the HTTP client will fetch: an absolute http or https URL with a
// host. The client applies it to every request; callers that must judge an address before
// asking for it (a manifest's package URLs, a publisher's tool) use the same rule here.
#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

namespace net {

// Null when url can be requested; otherwise the NSURLErrorDomain error the client itself would
// report (bad URL, or unsupported URL for another scheme).
foundation::ErrorPtr checkRequestURL(const std::string& url);

}  // namespace net
