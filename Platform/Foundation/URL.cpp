#include "Platform/Foundation/URL.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

struct CurlURLDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

// One part of a parsed URL, absent when the URL has none.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The characters RFC 3986 allows (curl's parser takes quotes, braces, non-ASCII bytes and bad %
// escapes, and would send them as they are): no blanks or controls, no " < > \ ^ ` { | }, every
// % followed by two hex digits, one # at most.
bool hasOnlyURLCharacters(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) return false;
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
      return false;
  }
  return std::count(text.begin(), text.end(), '#') <= 1;
}

std::string percentDecoded(const std::string& text) {
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
  if (!decoded) return text;
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return out;
}

}  // namespace

std::optional<URL> URL::URLWithString(const std::string& text) {
  // curl takes a digit as a scheme's first character; RFC 3986 wants a letter.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !hasOnlyURLCharacters(text))
    return std::nullopt;
  CurlURL handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
    return std::nullopt;

  URL url;
  url.text_ = text;
  url.scheme_ = part(handle.get(), CURLUPART_SCHEME).value_or("");
  const std::size_t afterScheme = url.scheme_.size() + 1;
  // curl reads one to three slashes after the scheme as the start of the authority
  // ("https:///host" names "host"); the URL means what it says, so a file URL aside, the
  // authority follows exactly two.
  const bool authority = text.compare(afterScheme, 2, "//") == 0;
  if (!url.isFileURL() && (!authority || text.compare(afterScheme + 2, 1, "/") == 0))
    return std::nullopt;

  std::string host = part(handle.get(), CURLUPART_HOST).value_or("");
  // Brackets belong around an IPv6 host and nowhere else.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const auto brackets =
      std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; });
  if (brackets != (bracketed ? 2 : 0)) return std::nullopt;
  url.host_ = bracketed ? host.substr(1, host.size() - 2) : host;
  if (auto port = part(handle.get(), CURLUPART_PORT)) url.port_ = std::stoi(*port);

  // curl gives "/" for a URL without a path ("http://host?q"); ours stays empty.
  const std::size_t pathStart =
      authority ? text.find_first_of("/?#", afterScheme + 2) : afterScheme;
  const bool hasPath = pathStart != std::string::npos && text[pathStart] == '/';
  if (hasPath || url.isFileURL())
    url.path_ = percentDecoded(part(handle.get(), CURLUPART_PATH).value_or(""));
  return url;
}

URL URL::fileURLWithPath(const std::string& p) {
  std::string absolute = p;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[4096];
    // A relative path is joined to the working directory, or to "/" when getcwd fails.
    absolute = path::join(::getcwd(cwd, sizeof cwd) ? cwd : "/", absolute);
  }
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : absolute) {
    // The test for 0 is needed because strchr would find the terminator and let a NUL through.
    // '%', '?' and '#' are not in the list, so they are escaped and cannot be read as an escape,
    // query or fragment. A blank (0x20) becomes "%20".
    if (std::isalnum(c) || (c != 0 && std::strchr("-._~/!$&'()*+,;=:@", c))) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  URL url;
  url.text_ = "file://" + encoded;
  url.scheme_ = "file";
  url.path_ = absolute;
  return url;
}

std::string URL::lastPathComponent() const {
  return path_.empty() ? std::string() : path::lastComponent(path_);
}

}  // namespace foundation
