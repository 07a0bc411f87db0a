// Path texts in the platform's manner.
#include <pwd.h>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/SearchPaths.h"

namespace foundation {

namespace path {

namespace {
std::string stripTrailingSlashes(const std::string& p) {
  std::size_t end = p.find_last_not_of('/');
  if (end == std::string::npos) return p.empty() ? p : "/";
  return p.substr(0, end + 1);
}
}  // namespace

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  std::size_t start = b.find_first_not_of('/');
  std::string tail = start == std::string::npos ? std::string() : b.substr(start);
  std::string head = stripTrailingSlashes(a);
  if (tail.empty()) return head;
  return head == "/" ? "/" + tail : head + "/" + tail;
}

std::string lastComponent(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  if (s == "/") return s;
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string deletingLastComponent(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  if (s == "/") return s;
  std::size_t slash = s.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return stripTrailingSlashes(s.substr(0, slash));
}

std::string extension(const std::string& p) {
  std::string name = lastComponent(p);
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0 || name == "/") return "";
  return name.substr(dot + 1);
}

std::string appendingExtension(const std::string& p, const std::string& ext) {
  if (ext.empty()) return p;
  return stripTrailingSlashes(p) + "." + ext;
}

std::string deletingExtension(const std::string& p) {
  std::string s = stripTrailingSlashes(p);
  std::string ext = extension(s);
  if (ext.empty() && (s.empty() || s.back() != '.')) return s;
  return s.substr(0, s.size() - ext.size() - 1);
}

std::string expandTilde(const std::string& p) {
  if (p.empty() || p[0] != '~') return p;
  std::size_t slash = p.find('/');
  std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : p.substr(slash);
  std::string home;
  if (user.empty()) {
    home = SearchPaths::homeDirectory();
  } else {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (::getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &found) != 0 || !found) return p;
    home = found->pw_dir;
  }
  return rest.empty() ? home : join(home, rest);
}

}  // namespace path

}  // namespace foundation
