#include "Installer/Controllers/Flow/NPIFlowDecisions.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace {

constexpr const char* kIndicatorFramePrefix = "installer progress  ";

// The platform's reading of a text as an int: leading blanks, an optional sign, then digits up to
// the first other character; no digits read as 0; out-of-range values stop at the int limits.
long long intValueOf(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  value = negative ? -value : value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return value;
}

std::string withoutEvery(std::string text, const std::string& part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
  return text;
}

}  // namespace

NPIResumeAction resumeActionForStep(NPUpdateStep step) {
  if (step == NPUpdateStep::LicenseShown) return NPIResumeAction::ShowLicense;
  if (step < NPUpdateStep::UpdateRequested) return NPIResumeAction::CheckInstaller;
  return NPIResumeAction::CheckAppAndOther;
}

NPICloseAction closeActionForStep(NPUpdateStep step) {
  return step > NPUpdateStep::Updating ? NPICloseAction::Quit : NPICloseAction::AskExitOrNot;
}

bool isConnectionError(const foundation::Error& error) {
  return error.code() == 2;
}

bool isSystemNotSupportedError(const foundation::Error& error) {
  return error.domain() == NPUpdateHelperErrorDomain &&
         error.code() == NPUpdateHelperErrorSystemNotSupported;
}

std::string OSSupportNoticeBody() {
  std::string text = NPLocalizedString("IDS_INSTALLER_CORVANE_SUPPORT_BODY");
  const std::string marker = "[OS]", name = foundation::ProcessInfo::operatingSystemName();
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + name.size()))
    text.replace(at, marker.size(), name);
  return text;
}

NPIFailureTexts NPIFailureTexts::localized() {
  return {NPLocalizedString("IDS_INSTALLER_ERROR_CONNECT"), NPLocalizedString("IDS_WSPDH"),
          NPLocalizedString("IDS_INSTALLER_FEED_NOT_TRUSTED")};
}

std::optional<NPIFailureMessage> failureMessage(bool errorShown, const foundation::Error& error,
                                                const NPIFailureTexts& texts,
                                                const std::optional<std::string>& installerName) {
  if (errorShown) return std::nullopt;
  if (isConnectionError(error)) return NPIFailureMessage{texts.connectionError, true};
  return NPIFailureMessage{foundation::format(texts.failureFormat, installerName, installerName),
                           false};
}

std::string checkFailureText(const foundation::Error& error, const NPIFailureTexts& texts) {
  if (error.domain() == NPUpdateHelperErrorDomain &&
      error.code() == NPUpdateHelperErrorFeedNotTrusted)
    return texts.feedNotTrusted;
  return texts.connectionError;
}

std::string nextCheckingIndicatorFrame(const std::optional<std::string>& currentImageName) {
  long long next = 1;
  if (currentImageName && !currentImageName->empty())
    next = intValueOf(withoutEvery(*currentImageName, kIndicatorFramePrefix)) + 1;
  return foundation::format("installer progress  %d", next);
}

// The question is "quit anyway?": resume is the default button, so Return, Escape, the space
// bar on the first focus and any stray key lose nothing; quitting takes the quit button itself
// (a click, or Tab to it and the space bar).
NPIAlertTexts exitOrNotAlertTexts() {
  return {std::nullopt,
          NPLocalizedString("IDS_INSTALLER_EXIT_OR_NOT"),
          NPLocalizedString("IDS_INSTALLER_RESUME"),
          NPLocalizedString("IDS_CANCEL"),
          std::nullopt,
          NPIAlertAnswer::Default};
}

bool exitOrNotAnswerQuits(const foundation::Dictionary& popupResult) {
  return popupResult.string("Response") == "AlternateButtonClicked";
}
