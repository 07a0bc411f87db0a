// Building blocks for a bash script that starts an application bundle and outlives us (the
// launch and relaunch hand-over). Such a script cannot call back into this process, so the two
// platform operations it needs come as bash functions to put at its top:
//
//   corvane_open EXECUTABLE [ARGUMENT...]
//       Starts EXECUTABLE with the arguments in a session of its own, standard streams on
//       /dev/null, and returns once the new process runs EXECUTABLE (status 0), or with status 1
//       when it did not get there within about 2.5 s. Returning only then keeps a following
//       corvane_process_running from missing a program that is still starting.
//   corvane_process_running NAME
//       Status 0 when one of this user's processes has exactly NAME as the file name of its
//       executable (argv[0]'s when the executable cannot be read), as
//       isProcessRunningWithExecutableName() decides; unlike pgrep -x not cut at 15 characters.
//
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
};

}  // namespace sys
