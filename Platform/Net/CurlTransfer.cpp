#include "Platform/Net/CurlTransfer.h"

#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "Platform/Net/Retry.h"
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

std::mutex trustMutex;
std::optional<std::string> additionalAuthorities;  // guarded by trustMutex

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isHTTPS(const std::string& url) {
  static constexpr std::string_view kScheme = "https:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

void setAdditionalCertificateAuthorities(std::optional<std::string> file) {
  std::lock_guard lock(trustMutex);
  additionalAuthorities = std::move(file);
}

std::optional<std::string> additionalCertificateAuthorities() {
  std::lock_guard lock(trustMutex);
  return additionalAuthorities;
}

CurlTransfer::CurlTransfer(const std::string& requestURL) : url(requestURL) {
  initializeLibraryOnce();
  handle.reset(curl_easy_init());
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on TLS, a redirect may not lead off it: the answer would come unprotected.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHTTPS(url) ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Publishers see which installer versions are in the field (no user data in it).
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent().c_str());
  if (auto extra = additionalCertificateAuthorities()) {
    // Added to the system's authorities, not put in their place: the library's default bundle
    // and the extra file, given to it as one block of certificates.
    char* systemBundle = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle);
    authorities = (systemBundle ? fileText(systemBundle) : std::string()) + "\n" + fileText(*extra);
    curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
}

void CurlTransfer::addHeader(const std::string& name, const std::string& value) {
  curl_slist* list = curl_slist_append(requestHeaders.get(), (name + ": " + value).c_str());
  if (!list) return;
  requestHeaders.release();
  requestHeaders.reset(list);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, list);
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

std::optional<std::string> CurlTransfer::responseHeader(const char* name) const {
  curl_header* header = nullptr;
  if (curl_easy_header(handle.get(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
    return std::nullopt;
  return std::string(header->value);
}

foundation::ErrorPtr CurlTransfer::errorFor(CURLcode result) const {
  long osErrno = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_OS_ERRNO, &osErrno);
  return transportError(result, osErrno, url, errorBuffer);
}

}  // namespace net::detail
