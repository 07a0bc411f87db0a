// Closing the installer window from outside, as a desktop closes windows: under a window manager
// (openbox) Alt+F4 and `wmctrl -c`; without one the WM_DELETE_WINDOW message a window manager
// would send, and Alt+F4 reaching the window itself.
// Each must take the close button's path at every step: the exit question while anything is
// left to lose, the end at once when all is done, and never a window that goes away while the
// process lives on.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Foundation/Localization.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

const char* kTitle = "corvane-close-test";

// Whether a window manager holds the screen now (owns the WM_S0 selection).
bool managerHoldsTheScreen() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) return false;
  const char* name = "WM_S0";
  auto* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  bool held = false;
  if (atom) {
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    held = owner && owner->owner != XCB_NONE;
    std::free(owner);
  }
  std::free(atom);
  xcb_disconnect(c);
  return held;
}

// The window manager's close message, sent as a window manager sends it.
bool sendDeleteWindow(unsigned window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) return false;
  auto atom = [c](const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip: the server has handled the message before this connection goes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return true;
}

enum class Closer { AltF4UnderManager, WmctrlUnderManager, DeleteMessageAlone, AltF4Alone };

std::string nameOf(Closer closer) {
  switch (closer) {
    case Closer::AltF4UnderManager:
      return "AltF4UnderOpenbox";
    case Closer::WmctrlUnderManager:
      return "WmctrlUnderOpenbox";
    case Closer::DeleteMessageAlone:
      return "DeleteWindowMessageWithoutManager";
    case Closer::AltF4Alone:
      break;
  }
  return "AltF4WithoutManager";
}

bool needsManager(Closer closer) {
  return closer == Closer::AltF4UnderManager || closer == Closer::WmctrlUnderManager;
}

enum class Step { Waiting, ConnectionError, License, UpdatingInstaller, Downloading, Complete };

class CloseFromOutside : public InstallerTest, public ::testing::WithParamInterface<Closer> {
 protected:
  void SetUp() override {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!std::getenv("DISPLAY") || !platform || std::string(platform) != "xcb")
      GTEST_SKIP() << "needs an X display (installer_x11_tests runs under xvfb-run)";
    if (testsupport::run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    // installer_x11_tests runs these on a bare display, installer_x11_tests_wm again under
    // openbox (tests/ui/kit/with-window-manager); each variant runs where its desktop is.
    if (needsManager(GetParam()) != managerHoldsTheScreen())
      GTEST_SKIP() << (needsManager(GetParam()) ? "needs a window manager (installer_x11_tests_wm)"
                                                : "runs on a display without a window manager");
    if (needsManager(GetParam()) && testsupport::run("command -v wmctrl >/dev/null") != 0)
      GTEST_SKIP() << "needs wmctrl";
    InstallerTest::SetUp();
    managed_ = needsManager(GetParam());
  }

  // A fresh installer window at that step of the flow, shown and holding the X input focus.
  void showAt(Step step) {
    if (controller) {
      controller.reset();
      window->close();
      app().runFor(0.05);
    }
    terminations = 0;
    makeInstallerWindow();
    window->setTitle(kTitle);
    window->setFrameOrigin({200, 200});
    switch (step) {
      case Step::Waiting:
        break;
      case Step::ConnectionError:
        postReachable(false);
        break;
      case Step::License:
        advanceToLicense();
        break;
      case Step::UpdatingInstaller:
        postReachable(true);
        engine->finishInstallerCheck(oneSection().front(), nullptr);
        ASSERT_EQ(engine->selfUpdates.size(), 1u);
        engine->selfUpdates.back().first(0.3f, foundation::Dictionary{{"message", "Updating"}});
        break;
      case Step::Downloading:
      case Step::Complete:
        advanceToLicense();
        controller->elements().licenseAgreementCheckbox->performClick();
        controller->elements().continueButton->performClick();
        engine->finishAppCheck(oneSection());
        engine->reportUpdateRun(0.4f, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
        if (step == Step::Complete) engine->finishUpdateRun(nullptr);
        break;
    }
    ASSERT_TRUE(runUntil([&] { return !nativeWindow().empty(); }, 5)) << "never mapped";
    const std::string id = nativeWindow();
    if (managed_)
      ASSERT_EQ(testsupport::run("xdotool windowactivate --sync " + id), 0);
    else
      ASSERT_EQ(testsupport::run("xdotool windowfocus --sync " + id), 0);
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }, 5));
    app().runFor(0.2);
  }
  // The installer window's X id as xdotool prints it, empty while it is not viewable.
  std::string nativeWindow() {
    std::string out;
    testsupport::run(
        std::string("xdotool search --onlyvisible --name '^") + kTitle + "$' 2>/dev/null", &out);
    return out.substr(0, out.find('\n'));
  }
  void requestClose() {
    const std::string id = nativeWindow();
    ASSERT_FALSE(id.empty());
    switch (GetParam()) {
      case Closer::AltF4UnderManager:
      case Closer::AltF4Alone:
        ASSERT_EQ(testsupport::run("xdotool key alt+F4"), 0);
        break;
      case Closer::WmctrlUnderManager:
        ASSERT_EQ(testsupport::run("wmctrl -i -c " + id), 0);
        break;
      case Closer::DeleteMessageAlone:
        ASSERT_TRUE(sendDeleteWindow(unsigned(std::stoul(id))));
        break;
    }
  }
  bool cardOpen() const { return window->popupView() != nullptr; }

  bool managed_ = false;
};

TEST_P(CloseFromOutside, TakesTheCloseButtonsPathAtEveryStep) {
  struct Case {
    Step step;
    const char* name;
    bool asks;  // else it quits at once
  };
  const Case cases[] = {
      {Step::Waiting, "waiting for the network", true},
      {Step::ConnectionError, "connection error", true},
      {Step::License, "license", true},
      {Step::UpdatingInstaller, "updating the installer", true},
      {Step::Downloading, "downloading", true},
      {Step::Complete, "complete", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showAt(c.step);
    if (HasFatalFailure()) return;
    requestClose();
    if (!c.asks) {
      EXPECT_TRUE(runUntil([&] { return terminations == 1; })) << "all is done: it ends";
      EXPECT_FALSE(cardOpen());
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return cardOpen(); })) << "the exit question";
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(nativeWindow().empty()) << "the window stays on the screen";
    // A second request while the question is open asks nothing more. The card holds the
    // keyboard now: Escape resumes.
    requestClose();
    app().runFor(0.3);
    EXPECT_EQ(controller->openAlerts().size(), 1u);
    EXPECT_EQ(window->waitingPopupCount(), 0u);
    ASSERT_EQ(testsupport::run("xdotool key Escape"), 0);
    ASSERT_TRUE(runUntil([&] { return !cardOpen(); }));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(window->isVisible());
    // What the X server reports follows the card's end: waited for, as the window's mapping is.
    EXPECT_TRUE(runUntil([&] { return !nativeWindow().empty(); }, 5))
        << "the window is on the screen again";
  }
}

INSTANTIATE_TEST_SUITE_P(Closers, CloseFromOutside,
                         ::testing::Values(Closer::AltF4UnderManager, Closer::WmctrlUnderManager,
                                           Closer::DeleteMessageAlone, Closer::AltF4Alone),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace installertest
