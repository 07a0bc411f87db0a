// Test doubles of the flow's three neighbours: an engine that records each call and lets the
// test deliver its reports, a screen that records the state of each element and which elements
// were touched, and timers that tick when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/Flow/NPIScreen.h"
#include "Installer/Controllers/Flow/NPITimer.h"
#include "Platform/Foundation/Format.h"

namespace flowtest {

// The four operations only store their handlers and return, so nothing completes until the test
// calls a finish or report method. A test can therefore look at the state between a request and
// its answer, or put another event there.
class FakeEngine : public NPUpdateEngine {
 public:
  enum class Call { InstallerCheck, AppCheck, SelfUpdate, UpdateRun };

  // Progress and completion of one call are kept together, so both reports reach the same
  // self-update.
  struct SelfUpdate {
    std::shared_ptr<NPINISection> installer;
    NPProgressHandler progress;
    NPInstallerUpdateHandler completion;
  };
  struct UpdateRun {
    NPSectionList sections;
    NPProgressHandler progress;
    NPSectionsUpdateHandler completion;
  };

  void checkInstallerUpdateWithcompletionHandler(NPInstallerCheckHandler handler) override {
    calls.push_back(Call::InstallerCheck);
    installerChecks.push_back(std::move(handler));
  }
  void checkUpdateWithcompletionHandler(NPUpdateCheckHandler handler) override {
    calls.push_back(Call::AppCheck);
    appChecks.push_back(std::move(handler));
  }
  void updateInstaller(std::shared_ptr<NPINISection> installer, NPProgressHandler progress,
                       NPInstallerUpdateHandler completion) override {
    calls.push_back(Call::SelfUpdate);
    selfUpdates.push_back({std::move(installer), std::move(progress), std::move(completion)});
  }
  void updateWithSections(NPSectionList sections, NPProgressHandler progress,
                          NPSectionsUpdateHandler completion) override {
    calls.push_back(Call::UpdateRun);
    updateRuns.push_back({std::move(sections), std::move(progress), std::move(completion)});
  }
  // The failure is recorded without stopping the test, and the handler is dropped, so no answer
  // follows.
  void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler) override {
    ADD_FAILURE() << "the flow never fetches the manifest itself";
  }
  void launchApp() override { ADD_FAILURE() << "launching is the engine's own business"; }
  void launchInstaller() override { ADD_FAILURE() << "relaunching is the engine's own business"; }
  // The answer stays false even while a recorded run is unfinished; a test can't use it to follow
  // the fake's progress.
  bool updating() const override { return false; }

  // Each report goes to the latest call of its kind; the handler is copied first because the
  // flow may start the next operation from inside it.
  void finishInstallerCheck(std::shared_ptr<NPINISection> installer, foundation::ErrorPtr error) {
    // Calling back() on an empty vector is undefined, so a report without a request fails here.
    // The fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_FALSE(installerChecks.empty());
    // A new request of the same kind appends to this vector and may move its elements, which would
    // destroy a stored handler while it is still running.
    auto handler = installerChecks.back();
    handler(std::move(installer), std::move(error));
  }
  void finishAppCheck(const NPSectionList& sections, foundation::ErrorPtr error) {
    ASSERT_FALSE(appChecks.empty());
    auto handler = appChecks.back();
    handler(sections, std::move(error), std::nullopt);
  }
  void reportSelfUpdate(float fraction, std::optional<foundation::Dictionary> info) {
    ASSERT_FALSE(selfUpdates.empty());
    // The handler stays stored, so progress can be reported several times before the completion.
    auto handler = selfUpdates.back().progress;
    handler(fraction, info);
  }
  void finishSelfUpdate(foundation::ErrorPtr error) {
    ASSERT_FALSE(selfUpdates.empty());
    auto handler = selfUpdates.back().completion;
    handler(foundation::Value(), std::move(error));
  }
  void reportUpdateRun(float fraction, std::optional<foundation::Dictionary> info) {
    ASSERT_FALSE(updateRuns.empty());
    auto handler = updateRuns.back().progress;
    handler(fraction, info);
  }
  void finishUpdateRun(foundation::ErrorPtr error) {
    ASSERT_FALSE(updateRuns.empty());
    auto handler = updateRuns.back().completion;
    foundation::Dictionary result{{"sections", foundation::Array{}}};
    // The error goes into the result as well as into its own argument. This copy has to come
    // before the move in the call below, which may leave the pointer empty.
    if (error) result.set("error", foundation::Value(error));
    handler(result, std::move(error), foundation::Value());
  }

  // This list keeps the order across all kinds of call, while the vectors below hold one kind
  // each. Handlers are not removed after use, so an index there is the number of the request,
  // counted from 0.
  std::vector<Call> calls;
  std::vector<NPInstallerCheckHandler> installerChecks;
  std::vector<NPUpdateCheckHandler> appChecks;
  std::vector<SelfUpdate> selfUpdates;
  std::vector<UpdateRun> updateRuns;
};

// The elements of the screen, as far as the flow can touch them.
enum class Element {
  MessageArea,
  Message,
  ProgressBar,
  ProgressValue,
  Indicator,
  IndicatorImage,
  Continue,
  Cancel,
  Minimize,
  Close,
  License,
  NormalView,
  OSNotice,
};

struct ButtonState {
  bool hidden = false;
  bool enabled = true;
};

class FakeScreen : public NPIScreen {
 public:
  struct Popup {
    NPIAlertTexts texts;
    PopupCompletion completion;
  };

  // State after the interface description: everything visible except what it hides.
  bool messageAreaHidden = true;
  std::string message;
  bool messageIsError = false;
  bool progressHidden = true;
  double progress = 0;
  bool indicatorHidden = false;
  std::optional<std::string> indicatorImage;
  // The first value is hidden and the second enabled: continue and cancel start hidden but
  // enabled, the other two visible and enabled.
  ButtonState continueButton{true, true}, cancelButton{true, true}, minimizeButton, closeButton;
  bool licenseShown = false;
  bool licenseBoxChecked = false;
  bool normalHidden = false;
  bool osNoticeShown = false;
  std::vector<Popup> popups;
  // Counting, instead of a flag, lets a test notice a second request to quit.
  int terminations = 0;
  int minimizations = 0;

  // Frame images "installer progress  1" to this number exist.
  int indicatorFrames = 12;
  // A setter adds its element even when the value stays the same, so a test can tell an untouched
  // element from one set again to its old state. Popups, minimizing and terminating are not
  // entered here.
  std::set<Element> touched;

  ButtonState& button(NPIButton b) {
    switch (b) {
      case NPIButton::Continue:
        return continueButton;
      case NPIButton::Cancel:
        return cancelButton;
      case NPIButton::Minimize:
        return minimizeButton;
      case NPIButton::Close:
        return closeButton;
    }
    // Each case above returns; this line gives the function a result for a value outside the
    // enumerators.
    return closeButton;
  }
  static Element elementOf(NPIButton b) {
    switch (b) {
      case NPIButton::Continue:
        return Element::Continue;
      case NPIButton::Cancel:
        return Element::Cancel;
      case NPIButton::Minimize:
        return Element::Minimize;
      case NPIButton::Close:
        return Element::Close;
    }
    return Element::Close;
  }

  // What the license screen's checkbox does when the user ticks it.
  void tickLicenseBox() {
    // The fields are written directly and not through the setters, so the user's own action does
    // not show up in the touched set.
    licenseBoxChecked = true;
    continueButton.enabled = true;
  }

  void setMessageAreaHidden(bool hidden) override {
    touched.insert(Element::MessageArea);
    messageAreaHidden = hidden;
  }
  void setMessageText(const std::string& text, bool isError) override {
    touched.insert(Element::Message);
    message = text;
    messageIsError = isError;
  }
  void setProgressBarHidden(bool hidden) override {
    touched.insert(Element::ProgressBar);
    progressHidden = hidden;
  }
  void setProgressValue(double fraction) override {
    touched.insert(Element::ProgressValue);
    progress = fraction;
  }
  void setCheckingIndicatorHidden(bool hidden) override {
    touched.insert(Element::Indicator);
    indicatorHidden = hidden;
  }
  std::optional<std::string> checkingIndicatorImageName() const override { return indicatorImage; }
  bool setCheckingIndicatorImage(const std::string& name) override {
    touched.insert(Element::IndicatorImage);
    // The old image is cleared first, so an unknown name leaves none. With 12 frames, "installer
    // progress  13" returns false and the image name reads as empty afterwards, from which the
    // next frame is number 1 again.
    indicatorImage.reset();
    for (int i = 1; i <= indicatorFrames; ++i)
      if (name == foundation::format("installer progress  %d", i)) indicatorImage = name;
    return indicatorImage.has_value();
  }
  void setButtonHidden(NPIButton b, bool hidden) override {
    touched.insert(elementOf(b));
    button(b).hidden = hidden;
  }
  void setButtonEnabled(NPIButton b, bool enabled) override {
    touched.insert(elementOf(b));
    button(b).enabled = enabled;
  }
  void showLicenseScreen() override {
    touched.insert(Element::License);
    licenseShown = true;
    // Each showing starts with an unticked box. The continue button is not changed here; its state
    // comes from the button setters or from tickLicenseBox().
    licenseBoxChecked = false;
  }
  void hideLicenseScreen() override {
    touched.insert(Element::License);
    licenseShown = false;
  }
  bool isNormalViewHidden() const override { return normalHidden; }
  void setNormalViewHidden(bool hidden) override {
    touched.insert(Element::NormalView);
    normalHidden = hidden;
  }
  void addOSSupportWarningView() override {
    touched.insert(Element::OSNotice);
    osNoticeShown = true;
  }
  void removeOSSupportWarningView() override {
    touched.insert(Element::OSNotice);
    osNoticeShown = false;
  }
  void beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) override {
    // The call returns at once and the completion waits in the list, so the test chooses the
    // answer and the moment by calling it.
    popups.push_back({texts, std::move(completion)});
  }
  void minimizeWindow() override { ++minimizations; }
  // The process keeps running, so code after the call still executes and the test can check its
  // effects.
  void terminate() override { ++terminations; }
};

// Timers that tick only when the test calls tick().
class ManualTimers : public NPITimerScheduler {
 public:
  // The scheduler's list and the handle share this state, so the list can still read it after the
  // flow has dropped its timer.
  struct State {
    Interval interval;
    std::function<void()> tick;
    bool valid = true;
  };

  std::unique_ptr<NPIRepeatingTimer> scheduleRepeatingTimer(Interval interval,
                                                            std::function<void()> tick) override {
    auto state = std::make_shared<State>(State{interval, std::move(tick)});
    scheduled.push_back(state);
    return std::make_unique<Handle>(state);
  }

  // One tick of every timer still running.
  void tick() {
    // The valid flag is read when the loop reaches a timer, so one stopped by an earlier tick is
    // skipped in the same round. The copied pointer keeps the state alive during its own tick.
    for (auto state : scheduled)
      if (state->valid) state->tick();
  }
  int running() const {
    int n = 0;
    // Stopped timers stay in the list, so its size is the number ever scheduled and only the valid
    // ones count as running.
    for (const auto& s : scheduled) n += s->valid ? 1 : 0;
    return n;
  }

  std::vector<std::shared_ptr<State>> scheduled;

 private:
  struct Handle : NPIRepeatingTimer {
    explicit Handle(std::shared_ptr<State> s) : state(std::move(s)) {}
    // Destroying the handle stops the timer just as invalidate() does, so releasing the pointer is
    // enough. Doing both is harmless, since each only clears the flag.
    ~Handle() override { state->valid = false; }
    void invalidate() override { state->valid = false; }
    std::shared_ptr<State> state;
  };
};

}  // namespace flowtest
