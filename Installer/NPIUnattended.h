// The unattended installer, for administrators and scripts: started with "--unattended", it
// opens no window and needs no display. The same flow controller drives a console screen that
// prints every message and the progress; the license is accepted only with "--accept-license".
//
// Exit status (the failure's text is on standard error):
//   0  the application was handed over (it is starting)
//   1  a check, download or installation failed, or the network is not reachable
//   3  the license was not accepted (--accept-license missing); nothing was installed
//   4  another installer of this user is running
//   5  the installer updated itself and started its new version, which carries on unattended
//      (its messages go to the log folder only)
//   6  nothing is installed and the feed offers no application for this system: the OS-support
//      notice is on standard error; nothing was installed
#pragma once

#include <string>
#include <vector>

namespace NPIUnattended {

inline constexpr const char* kArgument = "--unattended";

// Left in Support/"Corvane" by an unattended run while it updates the installer, so that the
// new version it relaunches (with "-NPWindowOrigin", as every relaunch) carries on unattended;
// it holds "--accept-license" when the license was accepted. The relaunched installer takes it
// away; a run that ends without relaunching does too, and a marker older than ten minutes
// counts for nothing.
std::string relaunchMarkerPath();

enum Status : int {
  kHandedOver = 0,
  kFailed = 1,
  kLicenseNotAccepted = 3,
  kAnotherInstallerRuns = 4,
  kInstallerUpdated = 5,
  kSystemNotSupported = 6,
};

// The arguments ask for an unattended run, or an unattended run relaunched this process (its
// marker is taken away then, and its license answer added to arguments).
bool isRequested(std::vector<std::string>& arguments);

// The whole unattended process: returns its exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace NPIUnattended
