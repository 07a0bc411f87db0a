// The per-user and system folders the installer uses.
//
//   applicationSupportDirectory  "Support": $XDG_DATA_HOME, default ~/.local/share
//   temporaryDirectory           a private per-user folder (mode 0700, owned by us, checked) in
//                                $TMPDIR or /tmp: <tmp>/corvane-<uid>; never a shared guessable
//                                path. When that name is taken by something else (a link, a file,
//                                another user's folder, a looser mode) it is refused with a warning
//                                and "corvane-tmp" in cacheDirectory (made, mode 0700) serves
//                                instead; only when that cannot serve either, a fresh mkdtemp
//                                folder <tmp>/corvane-<uid>-XXXXXX, the same one for the rest of
//                                the process
//   runtimeDirectory             where this user's running programs meet (locks, sockets), so it
//                                must be the same folder for every process of the user:
//                                $XDG_RUNTIME_DIR when it is a folder of ours with mode 0700 (not
//                                a link); else <tmp>/corvane-<uid> when it is (made when missing);
//                                else, when that name is taken by something else, the folder
//                                "corvane-runtime" (made, mode 0700) in $XDG_CACHE_HOME (default
//                                ~/.cache), which no other user can take first; else none. A
//                                folder that is not ours alone is never used, and never replaced
//                                by a folder of one process: *notice says what was refused
//   applicationsDirectory        the Applications folder: the "ApplicationsFolder" setting of the
//                                standard settings store (a leading "~" expands), else the
//                                CORVANE_APPLICATIONS_DIR environment variable, else /opt
//   homeDirectory                $HOME, else the password database
//
// The XDG variables count only when they hold absolute paths. Values are read on each call, so
// a changed environment applies at once. Any thread.
#pragma once

#include <optional>
#include <string>

namespace foundation {

class SearchPaths {
 public:
  static std::string homeDirectory();
  static std::string applicationSupportDirectory();
  static std::string temporaryDirectory();
  // Absent when no folder can serve; *notice (when given) then holds why, and otherwise says
  // which folder was refused when one was (empty when none was).
  static std::optional<std::string> runtimeDirectory(std::string* notice = nullptr);
  static std::string applicationsDirectory();
  static std::string configDirectory();  // $XDG_CONFIG_HOME, default ~/.config
  static std::string cacheDirectory();   // $XDG_CACHE_HOME, default ~/.cache
};

}  // namespace foundation
