// Internal to Platform/Net: the rules every transfer of the HTTP client shares.
//
// A GET of an http or https URL (also after redirects, so a redirect can never reach a local
// file or another protocol), at most 10 redirects, TLS verified against the system's
// certificates, proxies taken from the environment (http_proxy, https_proxy, no_proxy), our
// User-Agent (net::userAgent()) and the header fields a caller adds, no signals (transfers run
// on worker threads). A transfer that starts on https follows redirects to https only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/Net/HttpResponse.h"

namespace net::detail {

// See HttpClient::setAdditionalCertificateAuthorities.
void setAdditionalCertificateAuthorities(std::optional<std::string> file);
std::optional<std::string> additionalCertificateAuthorities();

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One configured GET. The error buffer lives with the handle because libcurl writes into it
// until the handle is cleaned up.
struct CurlTransfer {
  explicit CurlTransfer(const std::string& url);

  std::string url;
  EasyHandle handle;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string authorities;    // the certificate block handed to libcurl, when one is needed
  HeaderList requestHeaders;  // the caller's header fields, alive as long as the handle

  // Adds "Name: value" to the request.
  void addHeader(const std::string& name, const std::string& value);

  // Status of the last response (after redirects), 0 when none arrived.
  long responseStatus() const;
  // Header fields of the last response.
  HttpHeaders responseHeaders() const;
  // The first field of that name in the last response.
  std::optional<std::string> responseHeader(const char* name) const;
  // The error for a transfer that ended with result (not CURLE_OK).
  foundation::ErrorPtr errorFor(CURLcode result) const;
};

}  // namespace net::detail
