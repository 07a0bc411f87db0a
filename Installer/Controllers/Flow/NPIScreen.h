// NPIScreen: everything the installer flow needs from a screen, and nothing more.
//
// NPIFlowController drives the installation through these operations only, so the same flow runs
// in the installer window (NPIViewController binds each operation to its view elements), in the
// unattended console (NPIConsoleScreen) and against the test fake. Each operation names the
// element it touches; how an element looks and where it sits is the screen's business.
//
// Threading: every call comes from the main thread, and a screen calls back into the flow (its
// controls' actions, a popup's completion) on the main thread too. A screen must outlive the
// flow controller bound to it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

// The four push controls of the installer screen.
enum class NPIButton {
  Continue,  // continue after the license was accepted
  Cancel,    // asks whether to quit
  Minimize,  // window control
  Close,     // window control
};

// The two answers of an alert card.
enum class NPIAlertAnswer { Default, Alternate };

// The texts of an alert card, one per constructor argument of the window's alert dialog.
// Absent texts hide their part (no message line, default title "OK", no alternate button, no
// checkbox). The keyboard: the default button is drawn as the default, takes the focus first
// and is what Return presses (the space bar presses the focused button); Escape gives the
// answer named here. So a card whose alternate answer loses something makes the default the
// answer that loses nothing. A card without an alternate button gives its default answer for
// Escape too.
struct NPIAlertTexts {
  std::optional<std::string> messageText;
  std::string informativeText;
  std::optional<std::string> defaultButtonTitle;
  std::optional<std::string> alternateButtonTitle;
  std::optional<std::string> additionalCheckboxTitle;
  NPIAlertAnswer escapeKeyAnswer = NPIAlertAnswer::Alternate;
};

class NPIScreen {
 public:
  // The result of a popup: what the popup handed back when it ended ("Response" holds
  // "DefaultButtonClicked" or "AlternateButtonClicked" for an alert card).
  using PopupCompletion = std::function<void(const foundation::Dictionary& result)>;

  virtual ~NPIScreen() = default;

  // Message area (the scroll area around the message text).
  virtual void setMessageAreaHidden(bool hidden) = 0;
  // Message text: replaces the text, colours all of it for an error or a normal message and
  // places the area above the progress bar (see NPIMessageLayout.h for the numbers).
  virtual void setMessageText(const std::string& text, bool isError) = 0;

  // Progress bar; value is a fraction from 0 to 1.
  virtual void setProgressBarHidden(bool hidden) = 0;
  virtual void setProgressValue(double fraction) = 0;

  // The animated "checking" indicator. The flow animates it frame by frame: it reads the name of
  // the image shown (absent when none is shown) and asks for the next one. Setting a name for
  // which there is no image resource shows no image; the answer says whether one was found.
  virtual void setCheckingIndicatorHidden(bool hidden) = 0;
  virtual std::optional<std::string> checkingIndicatorImageName() const = 0;
  virtual bool setCheckingIndicatorImage(const std::string& imageName) = 0;

  // Push controls.
  virtual void setButtonHidden(NPIButton button, bool hidden) = 0;
  virtual void setButtonEnabled(NPIButton button, bool enabled) = 0;

  // License screen parts: the license sentence with its links and the accept checkbox. Showing
  // composes and places the sentence and clears the checkbox; ticking the box enables the
  // continue button, and pressing continue reaches the flow as contiuneButtonDidClick().
  virtual void showLicenseScreen() = 0;
  virtual void hideLicenseScreen() = 0;

  // Normal content and the OS-support notice that can replace it.
  virtual bool isNormalViewHidden() const = 0;
  virtual void setNormalViewHidden(bool hidden) = 0;
  // Sizes the notice to the whole screen and adds it; its OK button reaches the flow as
  // okButtonDidClick().
  virtual void addOSSupportWarningView() = 0;
  virtual void removeOSSupportWarningView() = 0;

  // Opens an alert card as a popup over the screen and returns at once. Popups open one at a
  // time; completion runs once, on the main thread, when the card ends.
  virtual void beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) = 0;

  // Window control actions and the end of the process.
  virtual void minimizeWindow() = 0;
  virtual void terminate() = 0;
};
