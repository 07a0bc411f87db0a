// NPIFlowController: the installer's flow. It waits for the network, asks the update engine
// whether the installer itself must be replaced and runs that self-update, checks the
// application, its plug-ins and data files, shows the license screen when anything is to be
// installed, runs the update, and reports every stage on its screen. It also decides what the
// close, cancel, minimise and OK buttons do, including the exit-or-not question.
//
// NPIViewController delegates its whole flow to one of these: it implements NPIScreen with its
// view elements, owns the controller, calls start() from viewDidLoad and forwards each control's
// action to the action of the same name below. The unattended console does the same with
// NPIConsoleScreen. The controller sees no toolkit type.
//
// Threading: main thread only. Network reports, engine callbacks, timer ticks and screen actions
// all arrive there; nothing here blocks or locks.
//
// Events drive it: the first "network reachable" report starts the flow, every later one
// restarts the work of the step that stands (see resumeActionForStep), and a failure never moves
// the step. A server that did not answer while the route stayed up is the one case no network
// report will ever end, so after a failed check (or a run that failed with the connection
// error) a retry timer restarts the step by itself: after 30 s, then doubling up to 10 min, the
// error message and the turning indicator staying on screen meanwhile and during the try. A
// network report puts the timer back to its first interval (not reachable: stops it until the
// route is back); a check that succeeds stops it. At the end of a successful run the engine itself
// launches the application (or the relaunched installer) and quits; the controller only shows the
// outcome.
//
// Network reports are the notifications "NPNetworkReachableNotification" and
// "NPNetworkNotReachableNotification" of foundation::NotificationCenter::defaultCenter().
//
// Lifetime: engine callbacks and observers hold the controller weakly, so a controller that is
// destroyed while an engine operation runs simply misses its report. The destructor stops every
// observation and the indicator timer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/Flow/NPIScreen.h"
#include "Installer/Controllers/Flow/NPITimer.h"
#include "Installer/Controllers/Flow/NPUpdateStep.h"
#include "Platform/Foundation/NotificationCenter.h"

class NPIFlowController : public std::enable_shared_from_this<NPIFlowController> {
 public:
  // The checking indicator shows one frame per tick.
  static constexpr NPITimerScheduler::Interval kIndicatorFrameInterval{0.04};
  // The retry timer after a server that did not answer: the first wait, and the longest.
  static constexpr NPITimerScheduler::Interval kServerRetryFirstInterval{30};
  static constexpr NPITimerScheduler::Interval kServerRetryLongestInterval{600};

  // screen must outlive the controller. Without timers the checking indicator is only shown and
  // hidden, never animated (the console has nothing to animate). Without retryTimers nothing is
  // retried on a timer (the console's first error ends the run); the window passes its timers
  // for both.
  static std::shared_ptr<NPIFlowController> initWithScreen(
      NPIScreen& screen, std::shared_ptr<NPUpdateEngine> engine,
      std::shared_ptr<NPITimerScheduler> timers = nullptr,
      std::shared_ptr<NPITimerScheduler> retryTimers = nullptr);
  ~NPIFlowController();
  NPIFlowController(const NPIFlowController&) = delete;
  NPIFlowController& operator=(const NPIFlowController&) = delete;

  // ---- State ---------------------------------------------------------------------------------

  NPUpdateStep updateStep() const { return updateStep_; }
  void setUpdateStep(NPUpdateStep step);
  // True while the message area shows an error.
  bool hasError() const { return hasError_; }
  // True while the exit-or-not question is open.
  bool isAlertOpen() const { return alert_.has_value(); }
  bool hasCheckingIndicatorTimer() const { return checkingIndicatorTimer_ != nullptr; }
  bool isObservingNetwork() const { return reachableToken_.has_value(); }
  // The wait of the retry timer while it runs.
  std::optional<NPITimerScheduler::Interval> serverRetryInterval() const;
  // Whether the end of a self-update or update run is recorded in the user's settings
  // ("InstallerUpdateDate", handed to the launched application); on by default. Pictures of
  // the screens that run the flow against a made-up engine turn it off: they store nothing.
  bool recordsUpdateDate() const { return recordsUpdateDate_; }
  void setRecordsUpdateDate(bool records) { recordsUpdateDate_ = records; }

  // ---- Flow ----------------------------------------------------------------------------------

  // The waiting-for-network screen ("IDS_INSTALLER_CHECK_INTERNET"), then network observation.
  // Nothing else happens until the network monitor reports; create the monitor right after.
  void start();
  // Observes the two network notifications of the local default centre; a second call while
  // observing changes nothing.
  void addNetworkMonitor();
  void removeNetworkMonitor();
  void handleNetworkReachableNotification();
  // The connection-error screen. A running engine operation goes on and reports as usual.
  void handleNetworkNotReachableNotification();
  // Step 0: the installer check, then the self-update or the application check.
  void checkInstaller();
  // After the license: the application check again, then the update run over its list.
  void checkAppAndOther();
  // The license screen; network reports are ignored while it is shown.
  void showEULA();
  // Shows text in the message area, as an error or a normal message; sets hasError.
  void displayInfo(const std::string& text, bool withError);
  // Shows and animates, or hides and stops, the checking indicator. Showing it twice keeps one
  // timer; hiding it twice does nothing the second time.
  void displayCheckingIndicator(bool show);
  // One animation frame of the checking indicator: the next frame image, and after the last
  // one the first again, never a frame without an image.
  void updateIndicator();
  // The exit-or-not question; it does not stop engine work that is running.
  void showWarningDialog();
  // Replaces the normal content by the OS-support notice; the application checks take the
  // notice away again when they report.
  void displayOSWarningView();
  // An application check found nothing installed and nothing offered for this system: the
  // notice stays, the network monitor goes, nothing is installed. Its OK button quits.
  void showSystemNotSupported();

  // ---- Actions of the screen's controls ------------------------------------------------------

  void closeButtonDidClick();
  // The window manager's close and the menu's Quit (Ctrl+Q): the close button's path at every
  // step, also where the close button is hidden (the license screen asks, as cancel does);
  // nothing while the exit question is open, which asks already.
  void closeRequested();
  void cancelButtonDidClick();
  // The license was accepted.
  void contiuneButtonDidClick();
  void minimizeButtonDidClick();
  // The OS-support notice's OK button.
  void okButtonDidClick();

 private:
  NPIFlowController(NPIScreen& screen, std::shared_ptr<NPUpdateEngine> engine,
                    std::shared_ptr<NPITimerScheduler> timers,
                    std::shared_ptr<NPITimerScheduler> retryTimers);

  // Restarts the work of the standing step (a network report or the retry timer).
  void resumeFlow();
  // The retry timer: armed after a failure the server caused, stopped or rewound by events.
  void scheduleServerRetry();
  void stopServerRetry(bool rewind);
  void serverRetryDidFire();
  // A check reported: the quiet screen of a retry gives way to the next screen.
  void endQuietRetry(bool succeeded);

  // Screens shared by several steps.
  void showCheckingScreen();
  void showCheckFailedScreen(const foundation::Error& error);
  void restoreNormalView();

  void installerCheckDidFinish(std::shared_ptr<NPINISection> installer, foundation::ErrorPtr error);
  // Ends an application check's quiet retry. When the check failed, shows what follows (the
  // operating-system notice, or the failed-check screen that waits for the network) and answers
  // true.
  bool showApplicationCheckFailure(const foundation::ErrorPtr& error);
  void applicationCheckDidFinish(const NPSectionList& sections, foundation::ErrorPtr error);
  void secondCheckDidFinish(const NPSectionList& sections, foundation::ErrorPtr error);
  void selfUpdateProgressDidChange(float fraction,
                                   const std::optional<foundation::Dictionary>& info);
  void updateRunProgressDidChange(float fraction,
                                  const std::optional<foundation::Dictionary>& info);
  void updateDidFinish(NPUpdateStep successStep, foundation::ErrorPtr error);
  void showFailure(const foundation::Error& error);

  NPIScreen& screen_;
  std::shared_ptr<NPUpdateEngine> engine_;
  std::shared_ptr<NPITimerScheduler> timers_;

  NPUpdateStep updateStep_ = NPUpdateStep::CheckingInstaller;
  bool hasError_ = false;
  bool recordsUpdateDate_ = true;
  // The exit-or-not question while it is open: a number per question, so that a question queued
  // behind another one is not forgotten when the first one ends.
  std::optional<std::uint64_t> alert_;
  std::uint64_t alertsAsked_ = 0;
  std::unique_ptr<NPIRepeatingTimer> checkingIndicatorTimer_;
  std::shared_ptr<NPITimerScheduler> retryTimers_;
  std::unique_ptr<NPIRepeatingTimer> serverRetryTimer_;
  NPITimerScheduler::Interval serverRetryWait_ = kServerRetryFirstInterval;
  NPITimerScheduler::Interval serverRetryArmed_{0};
  // A retry the timer started: the error and the indicator stay until the check reports.
  bool quietRetry_ = false;
  std::optional<foundation::NotificationCenter::Token> reachableToken_;
  std::optional<foundation::NotificationCenter::Token> notReachableToken_;
};
