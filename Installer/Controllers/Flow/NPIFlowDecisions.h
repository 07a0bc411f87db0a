// The flow's decisions as plain functions of values, so each can be tested on its own and the
// controller only applies them.
#pragma once

#include <optional>
#include <string>

#include "Installer/Controllers/Flow/NPIScreen.h"
#include "Installer/Controllers/Flow/NPUpdateStep.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

// What a "network reachable" report restarts, by the step that stands.
enum class NPIResumeAction {
  CheckInstaller,    // steps 0 to 3: the installer check from the start
  ShowLicense,       // step 4: the license screen again
  CheckAppAndOther,  // steps 5 to 7: the check after the license and a new update run
};
NPIResumeAction resumeActionForStep(NPUpdateStep step);

// What the close button does: at the complete step nothing is left to lose, so it quits at once;
// anywhere else it asks first.
enum class NPICloseAction { Quit, AskExitOrNot };
NPICloseAction closeActionForStep(NPUpdateStep step);

// The engine marks every connection problem with code 2, whatever the domain (a failed manifest
// request, a failed package download, a missing manifest address).
bool isConnectionError(const foundation::Error& error);

// The two texts a failure can show, already localized.
struct NPIFailureTexts {
  std::string connectionError;  // "IDS_INSTALLER_ERROR_CONNECT"
  std::string failureFormat;    // "IDS_WSPDH": two %@ placeholders for the installer's name
  std::string feedNotTrusted;   // "IDS_INSTALLER_FEED_NOT_TRUSTED"

  static NPIFailureTexts localized();
};

struct NPIFailureMessage {
  std::string text;
  bool showCheckingIndicator = false;  // a connection problem waits for the network, animated
};

// The message a failed self-update or update run shows. None while an error is already on
// screen (the network monitor's connection error, say): that one stays. Otherwise the connection
// message for a connection error, else the general failure text naming the installer twice.
std::optional<NPIFailureMessage> failureMessage(bool errorShown, const foundation::Error& error,
                                                const NPIFailureTexts& texts,
                                                const std::optional<std::string>& installerName);

// The engine's answer when nothing is installed and the feed has no application for this
// system: the flow shows the OS-support notice instead of installing anything.
bool isSystemNotSupportedError(const foundation::Error& error);

// The OS-support notice's body, localized, its "[OS]" marker read as the running system's
// name.
std::string OSSupportNoticeBody();

// The message a failed check shows while it waits for the network: the connection message,
// except for a feed whose signature does not hold, which says so (retrying may still help: the
// network in between may be the one at fault).
std::string checkFailureText(const foundation::Error& error, const NPIFailureTexts& texts);

// The frames of the checking indicator are the image resources "installer progress  1",
// "installer progress  2", ... (two blanks). The name of the frame after the one shown (which
// may have no resource behind it: the flow then starts again at 1); without a frame shown, 1.
std::string nextCheckingIndicatorFrame(const std::optional<std::string>& currentImageName);

// The exit-or-not question: quit only when its alternate button ("IDS_CANCEL") ended it. Resume
// is the default button (the focus starts there, Return presses it) and Escape resumes too.
NPIAlertTexts exitOrNotAlertTexts();
bool exitOrNotAnswerQuits(const foundation::Dictionary& popupResult);
