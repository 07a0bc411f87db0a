// URLs: a text accepted by the parser is an absolute URL with a scheme and no characters a URL
// may not hold (blanks, control characters, non-ASCII, unbalanced brackets, a bad % escape).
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
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  const std::string& path() const { return path_; }
  bool isFileURL() const { return scheme_ == "file"; }
  std::string lastPathComponent() const;

  bool operator==(const URL& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  std::optional<int> port_;
};

}  // namespace foundation
