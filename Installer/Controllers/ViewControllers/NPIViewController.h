// NPIViewController: the installer window's screen. It builds the main view from its interface
// description (Interface/NPIMainView), dresses and binds the elements in viewDidLoad, lays out
// the button pair on every layout pass, and implements NPIScreen with those elements for the
// flow controller it owns, which makes every decision (NPIFlowController.h).
//
// The exit-or-not question goes through the window's popup protocol (NPIWindow) as an alert
// card (NPIAlertViewController). The license screen shows the product's mark and name above the
// license sentence (NPILicenseSentence) beside an accept checkbox that enables continue while it
// is ticked. Its three links open in the user's browser on a click; from the keyboard, Tab walks
// through them (the selected one red, then all blue again as the focus moves on) and the space
// bar opens the selected one. The walk follows the window's focus reports
// ("InsFirstResponderChangedNotification"), observed from appearing to disappearing.
//
// Dependencies are handed in so tests can run the real view against a fake engine: the engine,
// what starts the network monitor (after the flow observes it), and what quits. Make it with
// one of the factories; it must live in a std::shared_ptr (its controls refer to it weakly).
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Installer/Controllers/Flow/NPILicenseSentence.h"
#include "Installer/Controllers/Flow/NPIScreen.h"
#include "Installer/Interface/NPIMainView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/ViewController.h"

class NPIAlertViewController;
class NPIScreenRecorder;
class NPIWindow;

class NPIViewController : public kit::ViewController, public NPIScreen {
 public:
  struct Dependencies {
    std::shared_ptr<NPUpdateEngine> engine;
    std::function<void()> startNetworkMonitor;
    std::function<void()> terminate;
  };

  // The installer's own: the engine singleton, the network monitor singleton, Kit's terminate.
  static std::shared_ptr<NPIViewController> init();
  static std::shared_ptr<NPIViewController> initWithDependencies(Dependencies dependencies);
  ~NPIViewController() override;

  NPIFlowController& flow() const { return *flow_; }
  // The elements; valid once the view is loaded.
  const NPIMainView& elements() const { return ui_; }
  // Saves a picture of every screen into folder (see NPIScreenRecorder).
  void recordScreensInto(const std::string& folder);

  // ---- View life ---------------------------------------------------------------------------

  void loadView() override;
  void viewDidLoad() override;
  // The button pair: widths from the titles, centred in one row.
  void viewDidLayout() override;
  // Start and stop following the window's focus reports (once, however often it appears).
  void viewDidAppear() override;
  void viewDidDisappear() override;
  void setupOSSupportView();

  bool isObservingFirstResponderChanges() const { return hasRegistKeyboardNotification_; }
  int firstResponderChangeCount() const { return firstResponderChanges_; }
  // The alert cards asked and not yet answered (the open one first).
  const std::vector<std::shared_ptr<NPIAlertViewController>>& openAlerts() const { return alerts_; }

  // ---- NPIScreen -----------------------------------------------------------------------------

  void setMessageAreaHidden(bool hidden) override;
  void setMessageText(const std::string& text, bool isError) override;
  void setProgressBarHidden(bool hidden) override;
  void setProgressValue(double fraction) override;
  void setCheckingIndicatorHidden(bool hidden) override;
  std::optional<std::string> checkingIndicatorImageName() const override;
  bool setCheckingIndicatorImage(const std::string& imageName) override;
  void setButtonHidden(NPIButton button, bool hidden) override;
  void setButtonEnabled(NPIButton button, bool enabled) override;
  void showLicenseScreen() override;
  void hideLicenseScreen() override;
  bool isNormalViewHidden() const override;
  void setNormalViewHidden(bool hidden) override;
  void addOSSupportWarningView() override;
  void removeOSSupportWarningView() override;
  void beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) override;
  void minimizeWindow() override;
  void terminate() override;

  // ---- License screen ------------------------------------------------------------------------

  // The accept checkbox's action: continue is enabled exactly while the box is ticked.
  void licenseAgreementCheckboxDidChange();
  // The license text view's link handler: logs and opens a clicked link; false (not handled)
  // when there is no link or it could not be opened.
  bool textView(kit::TextView& textView, const std::string& clickedOnLink, std::size_t atIndex);
  // Opens the license agreement page (its address without the final slash); a failure is logged.
  void licenseAgreementDidClick();
  // The keyboard walk: the focus came to the sentence (select the next link; a click that gave
  // it selects none) or went elsewhere (back to the sentence while links remain, else all links
  // blue).
  void handleFirstResponderChangeNotification();
  // Link i (0 terms, 1 privacy, 2 license agreement) red and the others blue; any other value:
  // all blue.
  void changeLinkColor(long index);
  // The space bar opens the keyboard-selected link while the sentence has the focus.
  void keyUp(const kit::Event& event) override;
  // 0 none, 1 terms, 2 privacy, 3 license agreement.
  long linksIndex() const { return linksIndex_; }

  // The sentence's links as shown (ranges in licenseTextView's text, addresses), for assistive
  // technologies: each can be selected as the keyboard walk would and activated as a click.
  const std::vector<NPILicenseLink>& licenseLinks() const { return licenseSentence_.links; }
  // Opens link i of licenseLinks() as a click on it does; false when there is none or it did
  // not open.
  bool activateLicenseLink(std::size_t index);
  // Selects link i of licenseLinks() (red) as the keyboard walk does, or none (all blue).
  void selectLicenseLink(std::optional<std::size_t> index);

 private:
  explicit NPIViewController(Dependencies dependencies);
  kit::Button& button(NPIButton which) const;
  NPIWindow* installerWindow() const;
  // Binds a control's action to a member, holding the controller weakly.
  void bind(kit::Control& control, void (NPIViewController::*action)());
  void bindFlowAction(kit::Control& control, void (NPIFlowController::*action)());
  void screenDidChange();
  // The sentence with its look and links; the selected link (0 to 2) red, if any.
  void setLicenseText(std::optional<long> redLink);
  bool openLinkOfIndex(long linksIndex);
  // No link selected from the keyboard any more: all blue.
  void clearLinkSelection();

  Dependencies dependencies_;
  std::shared_ptr<NPIFlowController> flow_;
  NPIMainView ui_;
  std::shared_ptr<NPIScreenRecorder> recorder_;
  std::optional<kit::Application::ObserverToken> terminationObserver_;
  std::vector<std::shared_ptr<NPIAlertViewController>> alerts_;
  NPILicenseSentence licenseSentence_;
  long linksIndex_ = 0;
  bool hasRegistKeyboardNotification_ = false;
  std::optional<foundation::NotificationCenter::Token> firstResponderObserver_;
  int firstResponderChanges_ = 0;
};
