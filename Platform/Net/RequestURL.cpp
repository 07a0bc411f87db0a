#include "Platform/Net/RequestURL.h"

#include "Platform/Net/TransportError.h"

namespace net {

foundation::ErrorPtr checkRequestURL(const std::string& url) {
  return detail::checkRequestURL(url);
}

}  // namespace net
