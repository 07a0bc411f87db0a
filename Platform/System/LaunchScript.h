// Building blocks for a bash script that starts an application bundle and outlives us (the
// launch and relaunch hand-over). Such a script cannot call back into this process, so the
// platform operations it needs come as bash functions to put at its top. They behave as the
// platform's open command: an application is found by the bundle it runs from, never by a
// process name (which the kernel cuts at 15 characters, and which a renamed executable or a
// launcher script does not share with the bundle).
//
//   corvane_open BUNDLE EXECUTABLE [ARGUMENT...]
//       When one of this user's processes runs from BUNDLE already, does nothing (status 0).
//       Otherwise starts EXECUTABLE with the arguments in a session of its own, standard streams
//       on /dev/null, and returns status 0 once it has started: the new process was seen running
//       from BUNDLE and still lives about 0.2 s later, or (a launcher that hands over to a
//       program outside the bundle) a process of the session it leads still lives after about
//       2.5 s. Status 1 when EXECUTABLE is missing or everything it started ended before that.
//       A caller tries again only on status 1, so nothing that started is started twice.
//   corvane_start BUNDLE EXECUTABLE [ARGUMENT...]
//       corvane_open without its first look: for a caller that has just found nothing running
//       from BUNDLE.
//   corvane_session_lives SID
//       Status 0 while a process (not a zombie) of session SID exists.
//   corvane_bundle_running BUNDLE
//       Status 0 when one of this user's processes runs from BUNDLE: its executable lies in
//       BUNDLE/Contents/MacOS/, or it is the interpreter of a script there (the script's path is
//       its first or second argument), as RunningApplication decides.
//   corvane_runs_bundle PID BUNDLE
//       The same test for one process.
//
// BUNDLE must be the bundle's real path (no links, as /proc shows paths): canonicalBundlePath().
// Every value put into the script must go through shellQuote().
#pragma once

#include <string>

namespace sys {

class LaunchScript {
 public:
  static std::string shellFunctions();

  // The program a bundle starts: Contents/MacOS/<CFBundleExecutable>, or, when the bundle cannot
  // be read, Contents/MacOS/<bundle name without extension>.
  static std::string executablePathForBundle(const std::string& bundlePath);
  // The bundle's path with links resolved, as processes show it; unchanged when it does not
  // exist.
  static std::string canonicalBundlePath(const std::string& bundlePath);
};

}  // namespace sys
