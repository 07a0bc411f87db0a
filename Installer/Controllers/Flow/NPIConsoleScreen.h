// NPIConsoleScreen: the installer flow without a window, for unattended runs.
//
// Every message goes to standard output, errors and failures to standard error; a message
// repeated with only progress in between (as every progress report repeats it) is printed once.
// While the progress bar is shown, each change of the whole percentage is printed as "progress
// NN%". Elements that only exist on a window (indicator, buttons, notice) are tracked where the
// flow reads them back and otherwise ignored.
//
// The license is accepted only when the run was started with --accept-license: the screen then
// prints the license sentence and presses continue for the user. Without it the run stops before
// anything is installed: a message on standard error and the exit handler with
// kLicenseNotAcceptedStatus. The exit-or-not question, should anything ask it, is answered with
// "resume". The OS-support notice goes to standard error and ends the run with
// kSystemNotSupportedStatus. terminate() calls the exit handler with status 0.
//
// Main thread only, like every screen; the exit handler is expected to end the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Installer/Controllers/Flow/NPIScreen.h"

class NPIFlowController;

class NPIConsoleScreen : public NPIScreen {
 public:
  using ExitHandler = std::function<void(int status)>;

  static constexpr const char* kAcceptLicenseArgument = "--accept-license";
  static constexpr int kLicenseNotAcceptedStatus = 3;
  // The OS-support notice was shown (its title and body on standard error): nothing is
  // installed and the feed offers no application for this system.
  static constexpr int kSystemNotSupportedStatus = 6;

  // True when the launch arguments carry kAcceptLicenseArgument.
  static bool acceptsLicense(const std::vector<std::string>& arguments);

  NPIConsoleScreen(std::ostream& out, std::ostream& err, bool acceptLicense,
                   ExitHandler exitHandler);
  // The flow whose continue action the accepted license presses.
  void bindFlow(std::weak_ptr<NPIFlowController> flow) { flow_ = std::move(flow); }

  void setMessageAreaHidden(bool) override {}
  void setMessageText(const std::string& text, bool isError) override;
  void setProgressBarHidden(bool hidden) override;
  void setProgressValue(double fraction) override;
  void setCheckingIndicatorHidden(bool) override {}
  std::optional<std::string> checkingIndicatorImageName() const override { return std::nullopt; }
  bool setCheckingIndicatorImage(const std::string&) override { return false; }
  void setButtonHidden(NPIButton, bool) override {}
  void setButtonEnabled(NPIButton, bool) override {}
  void showLicenseScreen() override;
  void hideLicenseScreen() override {}
  bool isNormalViewHidden() const override { return normalViewHidden_; }
  void setNormalViewHidden(bool hidden) override { normalViewHidden_ = hidden; }
  void addOSSupportWarningView() override;
  void removeOSSupportWarningView() override {}
  void beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) override;
  void minimizeWindow() override {}
  void terminate() override;

 private:
  struct Message {
    std::string text;
    bool isError;
    bool operator==(const Message&) const = default;
  };

  std::ostream& out_;
  std::ostream& err_;
  bool acceptLicense_;
  ExitHandler exitHandler_;
  std::weak_ptr<NPIFlowController> flow_;
  std::optional<Message> lastMessage_;
  bool progressShown_ = false;
  std::optional<int> lastPercent_;
  bool normalViewHidden_ = false;
};
