// The desktop's services for the application: opening a web address with the user's default
// handler (their browser). Main thread only.
#pragma once

#include <functional>
#include <string>

namespace kit {

class Workspace {
 public:
  using URLOpener = std::function<bool(const std::string& url)>;

  // Opens url; false when it is not an absolute address or the desktop could not open it.
  static bool openURL(const std::string& url);
  // Replaces the desktop's handler (tests, which must not start a browser); an empty opener
  // restores the desktop's.
  static void setURLOpener(URLOpener opener);
};

}  // namespace kit
