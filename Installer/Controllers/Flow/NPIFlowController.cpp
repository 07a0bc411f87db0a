#include "Installer/Controllers/Flow/NPIFlowController.h"

#include <algorithm>
#include <utility>

#include "App/Model/NPSettingsKeys.h"
#include "Core/Model/NPNetworkHelper.h"
#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

constexpr const char* kClassName = "NPIFlowController";

// Handed to the launched application, which then removes it; written after every self-update
// and update run, whether it succeeded or not.
void recordUpdateDate() {
  foundation::UserDefaults::standardUserDefaults()->setDate(NPInstallerUpdateDateKey,
                                                            foundation::Date::now());
}

// Wraps a member call so that a report arriving after the controller is gone is dropped.
template <class... Args>
auto weakly(const std::weak_ptr<NPIFlowController>& weak,
            void (NPIFlowController::*member)(Args...)) {
  return [weak, member](Args... args) {
    if (auto self = weak.lock()) ((*self).*member)(std::move(args)...);
  };
}

}  // namespace

std::shared_ptr<NPIFlowController> NPIFlowController::initWithScreen(
    NPIScreen& screen, std::shared_ptr<NPUpdateEngine> engine,
    std::shared_ptr<NPITimerScheduler> timers, std::shared_ptr<NPITimerScheduler> retryTimers) {
  return std::shared_ptr<NPIFlowController>(
      new NPIFlowController(screen, std::move(engine), std::move(timers), std::move(retryTimers)));
}

NPIFlowController::NPIFlowController(NPIScreen& screen, std::shared_ptr<NPUpdateEngine> engine,
                                     std::shared_ptr<NPITimerScheduler> timers,
                                     std::shared_ptr<NPITimerScheduler> retryTimers)
    : screen_(screen),
      engine_(std::move(engine)),
      timers_(std::move(timers)),
      retryTimers_(std::move(retryTimers)) {}

NPIFlowController::~NPIFlowController() {
  removeNetworkMonitor();
  if (checkingIndicatorTimer_) checkingIndicatorTimer_->invalidate();
  if (serverRetryTimer_) serverRetryTimer_->invalidate();
}

std::optional<NPITimerScheduler::Interval> NPIFlowController::serverRetryInterval() const {
  if (!serverRetryTimer_) return std::nullopt;
  return serverRetryArmed_;
}

void NPIFlowController::setUpdateStep(NPUpdateStep step) {
  if (step != updateStep_)
    NPLogInfo("%@ update step %@ -> %@", kClassName, NPUpdateStepName(updateStep_),
              NPUpdateStepName(step));
  updateStep_ = step;
}

// ---- Network ---------------------------------------------------------------------------------

void NPIFlowController::start() {
  screen_.setProgressBarHidden(true);
  screen_.setButtonHidden(NPIButton::Continue, true);
  screen_.setButtonHidden(NPIButton::Cancel, true);
  screen_.hideLicenseScreen();
  displayInfo(NPLocalizedString("IDS_INSTALLER_CHECK_INTERNET"), false);
  addNetworkMonitor();
}

void NPIFlowController::addNetworkMonitor() {
  if (isObservingNetwork()) return;
  auto& center = foundation::NotificationCenter::defaultCenter();
  const std::weak_ptr<NPIFlowController> weak = weak_from_this();
  reachableToken_ =
      center.addObserver(NPNetworkReachableNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->handleNetworkReachableNotification();
      });
  notReachableToken_ = center.addObserver(NPNetworkNotReachableNotification,
                                          [weak](const foundation::Notification&) {
                                            if (auto self = weak.lock())
                                              self->handleNetworkNotReachableNotification();
                                          });
}

void NPIFlowController::removeNetworkMonitor() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  for (auto* token : {&reachableToken_, &notReachableToken_}) {
    if (*token) center.removeObserver(**token);
    token->reset();
  }
}

void NPIFlowController::handleNetworkReachableNotification() {
  // A new route: the server may answer now, and the timer starts over from its first wait.
  stopServerRetry(true);
  quietRetry_ = false;
  resumeFlow();
}

void NPIFlowController::resumeFlow() {
  switch (resumeActionForStep(updateStep_)) {
    case NPIResumeAction::ShowLicense:
      showEULA();
      break;
    case NPIResumeAction::CheckInstaller:
      checkInstaller();
      break;
    case NPIResumeAction::CheckAppAndOther:
      checkAppAndOther();
      break;
  }
}

void NPIFlowController::handleNetworkNotReachableNotification() {
  // Without a route only the route's return helps: that report restarts the flow.
  stopServerRetry(true);
  quietRetry_ = false;
  displayInfo(NPLocalizedString("IDS_INSTALLER_ERROR_CONNECT"), true);
  displayCheckingIndicator(true);
  screen_.setProgressBarHidden(true);
  screen_.setButtonHidden(NPIButton::Continue, true);
  screen_.setButtonHidden(NPIButton::Cancel, true);
  screen_.hideLicenseScreen();
}

// ---- Checks and runs -------------------------------------------------------------------------

void NPIFlowController::showCheckingScreen() {
  if (!quietRetry_) {
    displayInfo(NPLocalizedString("CHECKING_UPDATE"), false);
    displayCheckingIndicator(false);
  }
  screen_.setProgressBarHidden(true);
  screen_.setButtonHidden(NPIButton::Continue, true);
  screen_.setButtonHidden(NPIButton::Cancel, true);
  screen_.hideLicenseScreen();
  screen_.setButtonHidden(NPIButton::Minimize, false);
  screen_.setButtonHidden(NPIButton::Close, false);
}

// A check that fails waits, animated, for the next reachable report.
void NPIFlowController::showCheckFailedScreen(const foundation::Error& error) {
  displayInfo(checkFailureText(error, NPIFailureTexts::localized()), true);
  displayCheckingIndicator(true);
  screen_.setProgressBarHidden(true);
  scheduleServerRetry();
}

void NPIFlowController::scheduleServerRetry() {
  // Only while network reports are observed: never behind the license screen.
  if (!retryTimers_ || !isObservingNetwork()) return;
  if (serverRetryTimer_) serverRetryTimer_->invalidate();
  serverRetryArmed_ = serverRetryWait_;
  serverRetryWait_ = std::min(serverRetryWait_ * 2, kServerRetryLongestInterval);
  NPLogInfo("%@ trying again in %@ s", kClassName,
            std::to_string(static_cast<long>(serverRetryArmed_.count())));
  serverRetryTimer_ = retryTimers_->scheduleRepeatingTimer(
      serverRetryArmed_, weakly(weak_from_this(), &NPIFlowController::serverRetryDidFire));
}

void NPIFlowController::stopServerRetry(bool rewind) {
  if (serverRetryTimer_) serverRetryTimer_->invalidate();
  serverRetryTimer_.reset();
  if (rewind) serverRetryWait_ = kServerRetryFirstInterval;
}

void NPIFlowController::serverRetryDidFire() {
  stopServerRetry(false);
  if (!isObservingNetwork()) return;
  quietRetry_ = true;
  resumeFlow();
}

void NPIFlowController::endQuietRetry(bool succeeded) {
  if (!std::exchange(quietRetry_, false)) return;
  if (succeeded) showCheckingScreen();
}

void NPIFlowController::restoreNormalView() {
  if (!screen_.isNormalViewHidden()) return;
  screen_.removeOSSupportWarningView();
  screen_.setNormalViewHidden(false);
}

void NPIFlowController::checkInstaller() {
  showCheckingScreen();
  setUpdateStep(NPUpdateStep::CheckingInstaller);
  engine_->checkInstallerUpdateWithcompletionHandler(
      weakly(weak_from_this(), &NPIFlowController::installerCheckDidFinish));
}

void NPIFlowController::installerCheckDidFinish(std::shared_ptr<NPINISection> installer,
                                                foundation::ErrorPtr error) {
  endQuietRetry(!error);
  if (error) {
    NPLogError("%@ installer check failed: %@", kClassName, error);
    showCheckFailedScreen(*error);
    return;
  }
  stopServerRetry(true);
  setUpdateStep(NPUpdateStep::InstallerChecked);
  if (!installer) {
    const std::weak_ptr<NPIFlowController> weak = weak_from_this();
    engine_->checkUpdateWithcompletionHandler([weak](const NPSectionList& sections,
                                                     foundation::ErrorPtr error,
                                                     const std::optional<foundation::Dictionary>&) {
      if (auto self = weak.lock()) self->applicationCheckDidFinish(sections, std::move(error));
    });
    return;
  }
  displayCheckingIndicator(false);
  screen_.setProgressBarHidden(false);
  const std::weak_ptr<NPIFlowController> weak = weak_from_this();
  engine_->updateInstaller(
      std::move(installer),
      [weak](float fraction, const std::optional<foundation::Dictionary>& info) {
        if (auto self = weak.lock()) self->selfUpdateProgressDidChange(fraction, info);
      },
      [weak](const foundation::Value&, foundation::ErrorPtr error) {
        if (auto self = weak.lock())
          self->updateDidFinish(NPUpdateStep::InstallerUpdated, std::move(error));
      });
}

bool NPIFlowController::showApplicationCheckFailure(const foundation::ErrorPtr& error) {
  endQuietRetry(!error);
  if (!error) return false;
  if (isSystemNotSupportedError(*error)) {
    stopServerRetry(true);
    showSystemNotSupported();
    return true;
  }
  NPLogError("%@ application check failed: %@", kClassName, error);
  restoreNormalView();
  showCheckFailedScreen(*error);
  return true;
}

void NPIFlowController::applicationCheckDidFinish(const NPSectionList& sections,
                                                  foundation::ErrorPtr error) {
  if (showApplicationCheckFailure(error)) return;
  if (!sections.empty()) {
    setUpdateStep(NPUpdateStep::LicenseShown);
    showEULA();
    return;
  }
  // Nothing to install: the engine launches the application right after this returns.
  displayCheckingIndicator(false);
  screen_.setProgressBarHidden(true);
  displayInfo("", false);
}

void NPIFlowController::showEULA() {
  removeNetworkMonitor();
  displayCheckingIndicator(false);
  screen_.setProgressBarHidden(true);
  screen_.setMessageAreaHidden(true);
  screen_.setButtonHidden(NPIButton::Continue, false);
  screen_.setButtonEnabled(NPIButton::Continue, false);
  screen_.setButtonHidden(NPIButton::Cancel, false);
  screen_.setButtonHidden(NPIButton::Minimize, true);
  screen_.setButtonHidden(NPIButton::Close, true);
  screen_.showLicenseScreen();
}

void NPIFlowController::checkAppAndOther() {
  showCheckingScreen();
  const std::weak_ptr<NPIFlowController> weak = weak_from_this();
  engine_->checkUpdateWithcompletionHandler([weak](const NPSectionList& sections,
                                                   foundation::ErrorPtr error,
                                                   const std::optional<foundation::Dictionary>&) {
    if (auto self = weak.lock()) self->secondCheckDidFinish(sections, std::move(error));
  });
}

void NPIFlowController::secondCheckDidFinish(const NPSectionList& sections,
                                             foundation::ErrorPtr error) {
  // A failed check yields an empty list; running the update over it would report success and
  // launch the application without installing what the user accepted. Wait for the network
  // like any other failed check instead; the step stands, so the flow resumes from it.
  if (showApplicationCheckFailure(error)) return;
  restoreNormalView();
  stopServerRetry(true);
  setUpdateStep(NPUpdateStep::UpdateRequested);
  const std::weak_ptr<NPIFlowController> weak = weak_from_this();
  engine_->updateWithSections(
      sections,
      [weak](float fraction, const std::optional<foundation::Dictionary>& info) {
        if (auto self = weak.lock()) self->updateRunProgressDidChange(fraction, info);
      },
      [weak](const foundation::Dictionary&, foundation::ErrorPtr error, const foundation::Value&) {
        if (auto self = weak.lock())
          self->updateDidFinish(NPUpdateStep::Complete, std::move(error));
      });
}

void NPIFlowController::selfUpdateProgressDidChange(
    float fraction, const std::optional<foundation::Dictionary>& info) {
  setUpdateStep(NPUpdateStep::UpdatingInstaller);
  screen_.setProgressValue(fraction);
  if (auto message = info ? info->string("message") : std::nullopt) displayInfo(*message, false);
}

void NPIFlowController::updateRunProgressDidChange(
    float fraction, const std::optional<foundation::Dictionary>& info) {
  setUpdateStep(NPUpdateStep::Updating);
  displayCheckingIndicator(false);
  screen_.setProgressBarHidden(false);
  screen_.setProgressValue(fraction);
  if (auto message = info ? info->string("message") : std::nullopt) displayInfo(*message, false);
}

void NPIFlowController::updateDidFinish(NPUpdateStep successStep, foundation::ErrorPtr error) {
  screen_.setProgressBarHidden(true);
  if (error) {
    NPLogError("%@ update failed at step %@: %@", kClassName, NPUpdateStepName(updateStep_), error);
    showFailure(*error);
  } else {
    setUpdateStep(successStep);
    displayInfo(NPLocalizedString("IDS_INSTALLER_COMPLETE"), false);
    displayCheckingIndicator(false);
  }
  if (recordsUpdateDate_) recordUpdateDate();
}

void NPIFlowController::showFailure(const foundation::Error& error) {
  const auto installerName =
      foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(NPBundleNameKey);
  const auto message =
      failureMessage(hasError_, error, NPIFailureTexts::localized(), installerName);
  // A connection error shown already (the route went) leaves the waiting to the network.
  if (!message) return;
  if (message->showCheckingIndicator) displayCheckingIndicator(true);
  displayInfo(message->text, true);
  // The connection error of a run waits for the server as a failed check does; any other
  // failure (the package is wrong or missing, the installation failed) leaves the user to quit.
  if (message->showCheckingIndicator) scheduleServerRetry();
}

// ---- Message area and indicator --------------------------------------------------------------

void NPIFlowController::displayInfo(const std::string& text, bool withError) {
  hasError_ = withError;
  screen_.setMessageAreaHidden(false);
  screen_.setMessageText(text, withError);
}

void NPIFlowController::displayCheckingIndicator(bool show) {
  screen_.setCheckingIndicatorHidden(!show);
  if (!show) {
    if (checkingIndicatorTimer_) checkingIndicatorTimer_->invalidate();
    checkingIndicatorTimer_.reset();
    return;
  }
  if (checkingIndicatorTimer_ || !timers_) return;
  checkingIndicatorTimer_ = timers_->scheduleRepeatingTimer(
      kIndicatorFrameInterval, weakly(weak_from_this(), &NPIFlowController::updateIndicator));
  updateIndicator();
}

// Past the last frame resource the cycle starts again at the first in the same tick, so every
// frame shows the indicator (a blank frame between cycles reads as a blink).
void NPIFlowController::updateIndicator() {
  if (!screen_.setCheckingIndicatorImage(
          nextCheckingIndicatorFrame(screen_.checkingIndicatorImageName())))
    screen_.setCheckingIndicatorImage(nextCheckingIndicatorFrame(std::nullopt));
}

// Nothing is installed and the feed has nothing for this system: the notice, whose OK button
// quits; the network no longer matters.
void NPIFlowController::showSystemNotSupported() {
  NPLogError("%@ this system is not supported by the feed", kClassName);
  removeNetworkMonitor();
  displayCheckingIndicator(false);
  screen_.setProgressBarHidden(true);
  if (!screen_.isNormalViewHidden()) displayOSWarningView();
}

void NPIFlowController::displayOSWarningView() {
  screen_.setNormalViewHidden(true);
  screen_.addOSSupportWarningView();
}

// ---- Buttons and the exit-or-not question ----------------------------------------------------

void NPIFlowController::showWarningDialog() {
  const std::uint64_t question = ++alertsAsked_;
  alert_ = question;
  const std::weak_ptr<NPIFlowController> weak = weak_from_this();
  screen_.beginPopupAlert(exitOrNotAlertTexts(),
                          [weak, question](const foundation::Dictionary& result) {
                            auto self = weak.lock();
                            if (!self) return;
                            if (self->alert_ == question) self->alert_.reset();
                            if (exitOrNotAnswerQuits(result)) self->screen_.terminate();
                          });
}

void NPIFlowController::closeButtonDidClick() {
  switch (closeActionForStep(updateStep_)) {
    case NPICloseAction::Quit:
      screen_.terminate();
      break;
    case NPICloseAction::AskExitOrNot:
      showWarningDialog();
      break;
  }
}

void NPIFlowController::closeRequested() {
  if (isAlertOpen()) return;
  closeButtonDidClick();
}

void NPIFlowController::cancelButtonDidClick() {
  showWarningDialog();
}

void NPIFlowController::contiuneButtonDidClick() {
  addNetworkMonitor();
  checkAppAndOther();
}

void NPIFlowController::minimizeButtonDidClick() {
  screen_.minimizeWindow();
}

void NPIFlowController::okButtonDidClick() {
  screen_.terminate();
}
