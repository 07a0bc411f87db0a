// What one HTTP request gave back: the status, the body, the headers and the transport error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace net {

// Header fields of one response, in the order the server sent them, names as sent.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  // Status of the last response (after redirects), or 0 when no response arrived.
  long statusCode = 0;
  // The body exactly as received, whatever the status; partial when the transfer broke off.
  foundation::Data body;
  HttpHeaders headers;
  // The transport failure (NSURLErrorDomain), or null when the exchange completed. A status
  // such as 404 is an answer, not a transport failure: it leaves error null.
  foundation::ErrorPtr error;
  // Tries made for this answer (more than one after transient failures).
  int attempts = 1;

  // The first header field of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace net
