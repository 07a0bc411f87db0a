/*
 * Parses absolute URL texts into scheme, host, port and decoded path, and builds file URLs from
 * paths. URLWithString first rejects bad characters and escapes over the whole text, then cuts it
 * from left to right: scheme, authority, path. The later cuts rely on the earlier checks and any
 * failed check gives an absent result. fileURLWithPath goes the other way, filling the fields
 * directly and escaping the path for the text. In both, the text keeps its escapes while the path
 * holds plain bytes.
 */
#include "Platform/Foundation/URL.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Needs a character that passed isHex. Letters are folded to lower case first, so 'F' gives 'f' -
// 'a' + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Characters RFC 3986 allows anywhere in a URL (brackets are checked separately).
bool isURLCharacter(char c) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned they fail the second. NUL also stops here, before strchr could match it to its
  // terminator.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. A '%' without two hex
// digits after it is copied as it stands.
std::string percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::optional<URL> URL::URLWithString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isURLCharacter(text[i])) return std::nullopt;
    // The length test comes first so that the two digits exist before they are read: in "a:%4" the
    // '%' is at 2 and 2 + 2 reaches the size 4, so the text is refused.
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return std::nullopt;
    }
  }
  if (std::count(text.begin(), text.end(), '#') > 1) return std::nullopt;

  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }

  URL url;
  url.text_ = text;
  url.scheme_ = lower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  std::string hier = rest.substr(0, rest.find_first_of("?#"));
  std::string after = rest.substr(hier.size());  // query and fragment
  std::string pathPart = hier;

  if (hier.rfind("//", 0) == 0) {
    std::size_t slash = hier.find('/', 2);
    std::string authority =
        hier.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    pathPart = slash == std::string::npos ? std::string() : hier.substr(slash);
    // The last '@' ends the user info, which gets no field of its own and survives only in the
    // text.
    std::size_t at = authority.rfind('@');
    std::string userinfo = at == std::string::npos ? std::string() : authority.substr(0, at);
    std::string hostport = at == std::string::npos ? authority : authority.substr(at + 1);
    if (userinfo.find_first_of("[]") != std::string::npos) return std::nullopt;
    std::string portText;
    // A bracketed host is split at ']' because its own colons must not be taken for the port
    // separator: "[::1]:80" gives host "::1" and port text "80".
    if (!hostport.empty() && hostport[0] == '[') {
      std::size_t close = hostport.find(']');
      if (close == std::string::npos) return std::nullopt;
      url.host_ = hostport.substr(1, close - 1);
      std::string tail = hostport.substr(close + 1);
      if (url.host_.empty() || url.host_.find_first_of("[]") != std::string::npos)
        return std::nullopt;
      if (!tail.empty()) {
        if (tail[0] != ':') return std::nullopt;
        portText = tail.substr(1);
      }
    } else {
      std::size_t portColon = hostport.rfind(':');
      url.host_ = hostport.substr(0, portColon);
      if (portColon != std::string::npos) portText = hostport.substr(portColon + 1);
      if (url.host_.find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    if (!portText.empty()) {
      if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(),
                                              [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
      int port = std::stoi(portText);
      if (port > 65535) return std::nullopt;
      url.port_ = port;
    }
  }
  // Brackets passed the character check, so they are refused here, outside the authority.
  if (pathPart.find_first_of("[]") != std::string::npos ||
      after.find_first_of("[]") != std::string::npos) {
    return std::nullopt;
  }
  if ((url.scheme_ == "http" || url.scheme_ == "https") && url.host_.empty()) return std::nullopt;
  url.path_ = percentDecoded(pathPart);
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
