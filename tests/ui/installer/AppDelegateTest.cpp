// The application shell: the two launch notifications with the main interface description, the
// launch arguments, the window's placement and the settings they touch.
#include <cmath>

#include "App/Model/NPSettingsKeys.h"
#include "Installer/Interface/NPIMainInterface.h"
#include "Installer/Shell/NPIShell.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Kit/Menu.h"
#include "Platform/Kit/Screen.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

// Each test fires the delegate's launch notifications by hand, so it can look at the window
// between the two. The real interface is loaded, but its view controller gets a scripted engine
// and two callbacks that do nothing.
class Launch : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    engine = std::make_shared<ScriptedEngine>();
    // The factory reads the engine member when it is called, not here, so the engine must be in
    // place before the delegate asks for its controller.
    auto delegate = std::make_shared<NPIAppDelegate>([this] {
      return NPIViewController::initWithDependencies({engine, [] {}, [] {}});
    });
    interface = NPIMainInterface::load(delegate);
    window = interface.window;
    app().setMainMenu(interface.mainMenu);
    defaults = foundation::UserDefaults::standardUserDefaults();
    // A known old date lets a test tell a launch date that was kept from one that was rewritten.
    defaults->setDate(NPInstallerLastLaunchDateKey, earlier);
  }
  void TearDown() override {
    // The arguments belong to the process, not to the fixture: an origin left here would reach the
    // next test.
    foundation::ProcessInfo::setArguments(std::vector<std::string>{"/p"});
    app().setMainMenu(nullptr);
    InstallerTest::TearDown();
  }
  // The arguments go in first because the delegate acts on them during this notification.
  void launchWith(std::vector<std::string> arguments) {
    foundation::ProcessInfo::setArguments(std::move(arguments));
    interface.delegate->applicationWillFinishLaunching();
  }
  // The expected origin comes from the shell's own function, so the tests check that its result is
  // applied to the 600 by 420 window, not the arithmetic behind it.
  kit::Point topRight() const {
    const kit::Rect v = kit::Screen::mainScreen()->visibleFrame();
    const NPIPoint o = NPIShell::topRightOrigin(600, 420, {v.x(), v.y(), v.width(), v.height()},
                                                kit::Menu::menuBarHeight());
    return {o.x, o.y};
  }

  NPIMainInterface interface;
  std::shared_ptr<foundation::UserDefaults> defaults;
  const foundation::Date earlier{1'600'000'000};
};

TEST_F(Launch, OriginFromTheArgumentsHoldsUntilTheWindowIsShown) {
  launchWith({"/p", "-NPWindowOrigin", "100", "200"});
  EXPECT_EQ(window->frame().origin, (kit::Point{100, 200}));
  EXPECT_EQ(defaults->dateForKey(NPInstallerLastLaunchDateKey), earlier)
      << "a relaunch keeps the first run's launch date";

  interface.delegate->applicationDidFinishLaunching();
  EXPECT_EQ(window->frame().origin, topRight()) << "the window always ends top right";
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(Launch, ArgumentsAreReadAsWholeNumbers) {
  // The fraction is dropped, not rounded, so 12.7 gives 12; a word without digits gives 0 and
  // still counts as a supplied coordinate.
  launchWith({"/p", "-NPWindowOrigin", "12.7", "north"});
  EXPECT_EQ(window->frame().origin, (kit::Point{12, 0}));
}

TEST_F(Launch, IncompleteOriginIsIgnored) {
  for (auto arguments : {std::vector<std::string>{"/p", "-NPWindowOrigin"},
                         std::vector<std::string>{"/p", "-NPWindowOrigin", "5"}}) {
    defaults->setDate(NPInstallerLastLaunchDateKey, earlier);
    launchWith(arguments);
    EXPECT_EQ(window->frame().origin, topRight());
  }
}

// A first launch records its date, taken as the launch finishes, once the window's first frame
// is drawn: the settings file is not rewritten on the way to that frame.
TEST_F(Launch, TheLaunchDateIsWrittenAfterTheFirstFrame) {
  const auto before = foundation::Date::now();
  launchWith({"/p"});
  EXPECT_EQ(defaults->dateForKey(NPInstallerLastLaunchDateKey), earlier)
      << "written before the window was drawn";
  interface.delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(runUntil([&] {
    return defaults->dateForKey(NPInstallerLastLaunchDateKey) != std::optional(earlier);
  })) << "never written";
  const auto written = defaults->dateForKey(NPInstallerLastLaunchDateKey);
  ASSERT_TRUE(written);
  EXPECT_GE(written->secondsSince1970, std::floor(before.secondsSince1970));
}

TEST_F(Launch, DidFinishInstallsTheScreenAndTheDefaults) {
  launchWith({"/p"});
  interface.delegate->applicationDidFinishLaunching();

  EXPECT_EQ(window->styleMask() & kit::WindowStyleMask::resizable, 0u);
  auto controller = interface.delegate->viewController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->view()->superview(), window->contentView().get());
  EXPECT_EQ(controller->view()->frame(), kit::Rect(0, 0, 600, 420));

  // Registered from the bundle's PlexoUserDefaults, for this process only.
  const auto md5 = defaults->objectForKey(NPMD5VerificationDisabledKey);
  ASSERT_TRUE(md5);
  ASSERT_TRUE(md5->asBoolean());
  EXPECT_FALSE(*md5->asBoolean());
  EXPECT_FALSE(defaults->persistentObjectForKey(NPMD5VerificationDisabledKey));

  const auto& items = interface.mainMenu->itemAtIndex(0)->submenu();
  EXPECT_EQ(items->itemAtIndex(0)->title(), NPLocalizedString("Hide"));
  EXPECT_EQ(items->itemAtIndex(1)->title(), NPLocalizedString("Show"));
  EXPECT_TRUE(items->itemAtIndex(2)->isSeparatorItem());
  EXPECT_EQ(items->itemAtIndex(3)->title(), NPLocalizedString("IDS_QUIT"));
  // If the lookup handed back its own key, the comparison above would still hold; this one catches
  // the missing translation.
  EXPECT_NE(items->itemAtIndex(3)->title(), "IDS_QUIT");
}

}  // namespace
}  // namespace installertest
