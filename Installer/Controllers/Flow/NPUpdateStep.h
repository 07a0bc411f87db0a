// Where the installer flow stands. The values are fixed (0 to 7) because the flow compares them:
// a failure never moves the step, and the step that stands when the network comes back decides
// where the flow resumes.
#pragma once

enum class NPUpdateStep : unsigned {
  CheckingInstaller = 0,  // the installer check runs (also the initial value)
  InstallerChecked = 1,   // no error from the installer check; self-update or application check
  UpdatingInstaller = 2,  // a self-update progress report arrived
  InstallerUpdated = 3,   // the self-update ended without error; the engine relaunches us
  LicenseShown = 4,       // something is to be installed and the license screen was shown
  UpdateRequested = 5,    // the check after the license ended and the update run was started
  Updating = 6,           // an update run progress report arrived
  Complete = 7,           // the update run ended without error; the engine launches the app
};

// "CheckingInstaller" and so on, for log lines.
constexpr const char* NPUpdateStepName(NPUpdateStep step) {
  switch (step) {
    case NPUpdateStep::CheckingInstaller:
      return "CheckingInstaller";
    case NPUpdateStep::InstallerChecked:
      return "InstallerChecked";
    case NPUpdateStep::UpdatingInstaller:
      return "UpdatingInstaller";
    case NPUpdateStep::InstallerUpdated:
      return "InstallerUpdated";
    case NPUpdateStep::LicenseShown:
      return "LicenseShown";
    case NPUpdateStep::UpdateRequested:
      return "UpdateRequested";
    case NPUpdateStep::Updating:
      return "Updating";
    case NPUpdateStep::Complete:
      return "Complete";
  }
  return "Unknown";
}
