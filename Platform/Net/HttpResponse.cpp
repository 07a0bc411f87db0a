/*
 * Header lookup is a linear scan over the received fields.
 */
#include "Platform/Net/HttpResponse.h"

#include <strings.h>

namespace net {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    // Comparing sizes first keeps strncasecmp inside both texts and stops a mere prefix from
    // matching.
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace net
