// The per-user and system folders the installer uses.
//
//   applicationSupportDirectory  "Support": $XDG_DATA_HOME, default ~/.local/share
//   temporaryDirectory           a private per-user folder (mode 0700, owned by us, checked) in
//                                $TMPDIR or /tmp: <tmp>/corvane-<uid>; never a shared guessable
//                                path. When that name is taken by something else (a link, a file,
//                                another user's folder, a looser mode) it is refused with a warning
//                                and a fresh mkdtemp folder <tmp>/corvane-<uid>-XXXXXX serves
//                                instead, the same one for the rest of the process
//   runtimeDirectory             $XDG_RUNTIME_DIR when it is a folder of ours with mode 0700 (not a
//                                link), else temporaryDirectory: where this user's running
//                                programs meet (locks, sockets)
//   applicationsDirectory        the Applications folder: the "ApplicationsFolder" setting of the
//                                standard settings store (a leading "~" expands), else the
//                                CORVANE_APPLICATIONS_DIR environment variable, else /opt
//   homeDirectory                $HOME, else the password database
//
// The XDG variables count only when they hold absolute paths. Values are read on each call, so
// a changed environment applies at once. Any thread.
#pragma once

#include <string>

namespace foundation {

class SearchPaths {
 public:
  static std::string homeDirectory();
  static std::string applicationSupportDirectory();
  static std::string temporaryDirectory();
  static std::string runtimeDirectory();
  static std::string applicationsDirectory();
  static std::string configDirectory();  // $XDG_CONFIG_HOME, default ~/.config
};

}  // namespace foundation
