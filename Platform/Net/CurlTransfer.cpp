#include "Platform/Net/CurlTransfer.h"

#include <mutex>

#include "Platform/Net/TransportError.h"

namespace net::detail {

namespace {

constexpr long kMaxRedirects = 10;

void initializeLibraryOnce() {
  static std::once_flag once;
  // Process-wide state that lives until exit; libcurl is never torn down while a worker might
  // still use it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlTransfer::CurlTransfer(const std::string& requestURL) : url(requestURL) {
  initializeLibraryOnce();
  handle.reset(curl_easy_init());
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
}

long CurlTransfer::responseStatus() const {
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

HttpHeaders CurlTransfer::responseHeaders() const {
  HttpHeaders headers;
  curl_header* previous = nullptr;
  // Request -1 is the last one of a redirect chain: the response the caller gets.
  while (curl_header* h = curl_easy_nextheader(handle.get(), CURLH_HEADER, -1, previous)) {
    headers.emplace_back(h->name, h->value);
    previous = h;
  }
  return headers;
}

foundation::ErrorPtr CurlTransfer::errorFor(CURLcode result) const {
  long osErrno = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_OS_ERRNO, &osErrno);
  return transportError(result, osErrno, url, errorBuffer);
}

}  // namespace net::detail
