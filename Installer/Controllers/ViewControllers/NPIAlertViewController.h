// NPIAlertViewController: the installer's own alert, a small white card with an optional message
// line, the informative text, a default button on the right, an optional alternate button left
// of it and an optional extra checkbox. It is not a system dialog: its view is shown inside the
// installer window through the window's popup protocol (NPIWindow::beginPopupView), centred on
// the blurred mask. The card sizes itself to its texts when it is made (the body is measured at
// the card's width - 60 with a line spacing of 6) and places its parts each time it is about to
// appear (NPIAlertLayout.h).
//
// A button ends the popup with {"Response": "DefaultButtonClicked"} or
// {"Response": "AlternateButtonClicked"}; the checkbox's state is not part of the result, the
// caller reads additionalCheckboxChecked(). Keyboard: the focus starts on the default button,
// Return presses the default button whatever has the focus, the space bar the focused one, Tab
// walks the buttons and the checkbox, and Escape gives the answer the texts name
// (NPIAlertTexts).
//
// The caller keeps the controller alive until the popup's completion handler has run. Make it
// with initWithMessageText; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Installer/Controllers/Flow/NPIScreen.h"
#include "Installer/Interface/NPIAlertView.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/TextView.h"
#include "Platform/Kit/ViewController.h"

class NPIWindow;

class NPIAlertViewController : public kit::ViewController {
 public:
  static constexpr const char* kResponseKey = "Response";
  static constexpr const char* kDefaultButtonClicked = "DefaultButtonClicked";
  static constexpr const char* kAlternateButtonClicked = "AlternateButtonClicked";
  static constexpr const char* kCheckedImage = "CheckboxChecked";
  static constexpr const char* kUncheckedImage = "CheckboxUnchecked";
  static constexpr double kBodyLineSpacing = 6;
  // The message and the body.
  static inline const kit::Color kTextColor{0.2901960784313726, 0.2901960784313726,
                                            0.2901960784313726, 1.0};

  // Makes the card with its texts (none hides the message, the alternate button or the checkbox;
  // no default title shows "OK") and computes its height.
  static std::shared_ptr<NPIAlertViewController> initWithMessageText(
      std::optional<std::string> messageText, std::string informativeText,
      std::optional<std::string> defaultButtonTitle,
      std::optional<std::string> alternateButtonTitle,
      std::optional<std::string> additionalCheckboxTitle);
  // The same from the texts of the flow's screen, with their keyboard answers.
  static std::shared_ptr<NPIAlertViewController> initWithTexts(const NPIAlertTexts& texts);
  ~NPIAlertViewController() override;

  // Loads the interface description; hides the checkbox without a checkbox text and the message
  // field without a message.
  void loadView() override;
  // Places every part, then (on appearing) gives the focus to the default button.
  void viewWillAppear() override;
  void viewDidAppear() override;
  void layoutView();

  void defaultButtonDidClick();
  void alternateButtonDidClick();
  void additionalCheckboxDidClick();
  // Escape answers; every other key goes on (Return is the default button's key equivalent).
  void keyDown(const kit::Event& event) override;

  // Runs once the card is on the screen (its window shown, the focus given).
  void setDidAppearHandler(std::function<void()> handler) { didAppear_ = std::move(handler); }

  // ---- Texts and state -------------------------------------------------------------------
  const std::optional<std::string>& messageText() const { return messageText_; }
  const std::string& informativeText() const { return informativeText_; }
  const std::optional<std::string>& defaultButtonText() const { return defaultButtonText_; }
  const std::optional<std::string>& alternateButtonText() const { return alternateButtonText_; }
  const std::optional<std::string>& additionalCheckboxText() const {
    return additionalCheckboxText_;
  }
  bool additionalCheckboxChecked() const { return additionalCheckboxChecked_; }
  double informativeTextFieldHeight() const { return informativeTextFieldHeight_; }

  // ---- Parts (valid once made) -----------------------------------------------------------
  const std::shared_ptr<kit::TextField>& messageTextField() const { return ui_.messageTextField; }
  const std::shared_ptr<kit::TextView>& informativeTextView() const { return informativeTextView_; }
  const std::shared_ptr<kit::Button>& additionalCheckbox() const { return ui_.additionalCheckbox; }
  const std::shared_ptr<NPPrimary4DialogButton>& defaultButton() const { return ui_.defaultButton; }
  const std::shared_ptr<NPSecondary4DialogButton>& alternateButton() const {
    return ui_.alternateButton;
  }
  // The button an answer's key presses (the default one when there is no alternate button).
  kit::Button& buttonFor(NPIAlertAnswer answer) const;

 private:
  NPIAlertViewController() = default;
  void setUpTexts();
  void endWith(const char* response);
  // The installer window the card is shown in (the parent of its popup window).
  NPIWindow* presentingWindow() const;

  std::optional<std::string> messageText_;
  std::string informativeText_;
  std::optional<std::string> defaultButtonText_;
  std::optional<std::string> alternateButtonText_;
  std::optional<std::string> additionalCheckboxText_;
  bool additionalCheckboxChecked_ = false;
  double informativeTextFieldHeight_ = 0;
  std::shared_ptr<kit::TextView> informativeTextView_;
  NPIAlertView ui_;
  NPIAlertAnswer escapeKeyAnswer_ = NPIAlertAnswer::Alternate;
  std::function<void()> didAppear_;
};
