// The per-user and system folders the installer uses.
//
//   applicationSupportDirectory  "Support": $XDG_DATA_HOME, default ~/.local/share
//   temporaryDirectory           a private per-user folder (mode 0700, owned by us, checked) in
//                                $TMPDIR or /tmp: <tmp>/corvane-<uid>; never a shared guessable path
//   applicationsDirectory        the Applications folder: the "ApplicationsFolder" setting, else the
//                                CORVANE_APPLICATIONS_DIR environment variable, else /opt
//   homeDirectory                $HOME, else the password database
#pragma once

#include <string>

namespace foundation {

class SearchPaths {
 public:
  static std::string homeDirectory();
  static std::string applicationSupportDirectory();
  static std::string temporaryDirectory();
  static std::string applicationsDirectory();
  static std::string configDirectory();  // $XDG_CONFIG_HOME, default ~/.config
};

}  // namespace foundation
