// URLs: a text accepted by the parser is an absolute URL with a scheme and no characters a URL
// may not hold (blanks, control characters, non-ASCII, unbalanced brackets, a bad % escape).
//
// The reading is RFC 3986's: scheme ":" ["//" authority] path ["?" query] ["#" fragment], the
// scheme [A-Za-z][A-Za-z0-9+.-]*, the authority [userinfo "@"] host [":" port] with an IPv6 host
// in brackets and a port of at most 65535. Only the characters RFC 3986 allows may appear (so
// not " < > \ ^ ` { | }), brackets only around an IPv6 host, one "#" at most. http and https
// URLs need a host ("http://" alone is not a URL); file URLs need none.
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
  const std::string& host() const { return host_; }      // without the brackets of an IPv6 host
  std::optional<int> port() const { return port_; }
  const std::string& path() const { return path_; }  // % escapes decoded
  bool isFileURL() const { return scheme_ == "file"; }
  std::string lastPathComponent() const;

  bool operator==(const URL& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  std::optional<int> port_;
};

}  // namespace foundation
