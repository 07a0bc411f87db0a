#include "Installer/Controllers/Flow/NPIConsoleScreen.h"

#include <algorithm>
#include <cmath>

#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Localization.h"

namespace {

std::string licenseSentence() {
  return foundation::format(NPLocalizedString("IDS_INSTALLER_ACCEPT"),
                            NPLocalizedString("IDS_TERMS"), NPLocalizedString("IDS_PRIVACY"),
                            NPLocalizedString("IDS_EULA"));
}

}  // namespace

bool NPIConsoleScreen::acceptsLicense(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kAcceptLicenseArgument) != arguments.end();
}

NPIConsoleScreen::NPIConsoleScreen(std::ostream& out, std::ostream& err, bool acceptLicense,
                                   ExitHandler exitHandler)
    : out_(out), err_(err), acceptLicense_(acceptLicense), exitHandler_(std::move(exitHandler)) {}

void NPIConsoleScreen::setMessageText(const std::string& text, bool isError) {
  Message message{text, isError};
  if (text.empty() || message == lastMessage_) return;
  lastMessage_ = std::move(message);
  (isError ? err_ : out_) << text << std::endl;
}

void NPIConsoleScreen::setProgressBarHidden(bool hidden) {
  if (!hidden && !progressShown_) lastPercent_.reset();  // a new run prints from its start
  progressShown_ = !hidden;
}

void NPIConsoleScreen::setProgressValue(double fraction) {
  if (!progressShown_) return;
  const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  out_ << "progress " << percent << '%' << std::endl;
}

void NPIConsoleScreen::showLicenseScreen() {
  lastMessage_.reset();
  out_ << licenseSentence() << std::endl;
  if (!acceptLicense_) {
    err_ << foundation::format(NPLocalizedString("IDS_UNATTENDED_LICENSE_REQUIRED"),
                               kAcceptLicenseArgument)
         << std::endl;
    exitHandler_(kLicenseNotAcceptedStatus);
    return;
  }
  out_ << foundation::format(NPLocalizedString("IDS_UNATTENDED_LICENSE_ACCEPTED"),
                             kAcceptLicenseArgument)
       << std::endl;
  // Pressed from the main loop, as a real button would be, not from inside the flow's call.
  dispatch::MainQueue::main().async([flow = flow_] {
    if (auto controller = flow.lock()) controller->contiuneButtonDidClick();
  });
}

void NPIConsoleScreen::addOSSupportWarningView() {
  lastMessage_.reset();
  err_ << NPLocalizedString("IDS_INSTALLER_CORVANE_SUPPORT") << std::endl
       << OSSupportNoticeBody() << std::endl;
  // Nobody is there to press its OK button.
  exitHandler_(kSystemNotSupportedStatus);
}

void NPIConsoleScreen::beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) {
  lastMessage_.reset();
  out_ << texts.informativeText << std::endl;
  dispatch::MainQueue::main().async([completion = std::move(completion)] {
    if (completion) completion({{"Response", "DefaultButtonClicked"}});
  });
}

void NPIConsoleScreen::terminate() {
  exitHandler_(0);
}
