// URLs, parsed by libcurl's URL parser (curl_url), the one the transport fetches them with, so
// what is accepted here is what a transfer can use. A text accepted is an absolute URL
// scheme "://" authority path ["?" query] ["#" fragment], or a file URL ("file:/path" and
// "file:///path"), with no characters a URL may not hold.
//
// The authority is [userinfo "@"] host [":" port]: one "@" at most, an IPv6 host in brackets
// (checked as an address), a port of at most 65535; exactly two slashes follow the scheme. On
// top of curl's reading, only the characters RFC 3986 allows may appear (so no blanks or
// controls, no non-ASCII byte, none of " < > \ ^ ` { | }), every "%" starts an escape of two hex
// digits, brackets appear only around an IPv6 host, one "#" at most, and the scheme begins with
// a letter. URLs without an authority other than file URLs ("mailto:...") are not accepted:
// nothing here fetches them. http and https URLs need a host ("http://" alone is not a URL).
#pragma once

#include <optional>
#include <string>

namespace foundation {

class URL {
 public:
  // The URL, or absent when the text is not a valid absolute URL.
  static std::optional<URL> URLWithString(const std::string& text);
  static URL fileURLWithPath(const std::string& path);

  const std::string& absoluteString() const { return text_; }
  std::string description() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  // Without the brackets (and the zone) of an IPv6 host; empty for a file URL.
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  // % escapes decoded; empty when the URL has none ("http://host?q"), dot segments kept.
  const std::string& path() const { return path_; }
  bool isFileURL() const { return scheme_ == "file"; }
  std::string lastPathComponent() const;

  bool operator==(const URL& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  std::optional<int> port_;
};

}  // namespace foundation
