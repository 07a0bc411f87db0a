// Hiding and coming back, driven as a user does it: Ctrl+H from the keyboard, then another
// launch asking the running application to come to the front, then clicks on the window.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Platform/Kit/Image.h"
#include "Platform/Kit/Menu.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/kit/X11Support.h"

namespace kittest {
namespace {

using kit::Rect;

bool connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class HideShowX11Test : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    auto items = std::make_shared<kit::Menu>("App");
    auto hide = std::make_shared<kit::MenuItem>(
        "Hide", [](kit::MenuItem&) { kit::Application::shared().hide(); }, "h");
    hide->setKeyEquivalentModifierMask(kit::ModifierFlag::command);
    items->addItem(hide);
    auto appItem = std::make_shared<kit::MenuItem>("App");
    appItem->setSubmenu(items);
    auto menu = std::make_shared<kit::Menu>();
    menu->addItem(appItem);
    app().setMainMenu(menu);
    socket_ = testsupport::makeTempDir("activation") + "/app.sock";
    ASSERT_TRUE(app().acceptActivationRequests(socket_));
  }
  void TearDown() override {
    app().setMainMenu(nullptr);
    app().unhide();
    X11Test::TearDown();
  }
  // What a second launch does: it asks the running application to come to the front.
  void relaunch() { ASSERT_TRUE(connectTo(socket_)); }

  std::string socket_;
};

TEST_F(HideShowX11Test, HiddenWindowComesBackOnEveryRelaunchAndStaysAfterClicks) {
  auto window = makeWindow(Rect(200, 300, 320, 200));
  const kit::Point inside = window->convertPointToScreen({160, 100});
  ASSERT_TRUE(runUntil([] { return viewableWindowCount() == 1; }));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(movePointerTo(inside));
    ASSERT_TRUE(xdotool("click 1"));  // the window takes the keyboard
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }));
    ASSERT_TRUE(xdotool("key ctrl+h"));
    ASSERT_TRUE(runUntil([&] { return app().isHidden() && viewableWindowCount() == 0; }));
    settle(0.3);  // long enough for the loss of focus to count as deactivation
    // A change made while hidden shows once the window is back.
    const kit::Color colour{0.2 * round, 0.5, 1 - 0.3 * round, 1};
    window->setBackgroundColor(colour);
    settle(0.05);

    relaunch();
    ASSERT_TRUE(runUntil(
        [&] { return !app().isHidden() && window->isVisible() && viewableWindowCount() == 1; }));
    settle(0.2);
    auto shown = screenCapture(Rect(inside.x, inside.y, 1, 1));
    ASSERT_NE(shown, nullptr);
    auto pixel = shown->colorAt({0.5, 0.5});
    ASSERT_TRUE(pixel);
    EXPECT_NEAR(pixel->red, colour.red, 0.05);
    EXPECT_NEAR(pixel->blue, colour.blue, 0.05);
    EXPECT_TRUE(runUntil([&] { return window->isKeyWindow(); })) << "came back without focus";

    for (int click = 0; click < 2; ++click) {
      ASSERT_TRUE(xdotool("click 1"));
      settle(0.3);
      EXPECT_TRUE(window->isVisible());
      EXPECT_FALSE(window->isMiniaturized());
      EXPECT_EQ(viewableWindowCount(), 1) << "a click after coming back unmapped the window";
    }
  }
}

TEST_F(HideShowX11Test, RelaunchBringsAMiniaturizedWindowBack) {
  auto window = makeWindow(Rect(200, 300, 320, 200));
  ASSERT_TRUE(runUntil([] { return viewableWindowCount() == 1; }));
  window->miniaturize();
  ASSERT_TRUE(window->isMiniaturized());
  relaunch();
  ASSERT_TRUE(runUntil([&] { return !window->isMiniaturized() && viewableWindowCount() == 1; }));
  EXPECT_TRUE(runUntil([&] { return window->isKeyWindow(); }));
}

}  // namespace
}  // namespace kittest
