#include "tests/ui/installer/InstallerFixture.h"

#include <cstdlib>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Window.h"
#include "tests/support/Sandbox.h"

extern char** environ;

namespace installertest {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& replaced) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Only the name before the equals sign is compared, so replacing HOME leaves HOMEPAGE alone.
    if (!replaced.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : replaced) environment.push_back(name + "=" + value);
  return environment;
}

NPSectionList oneSection() {
  auto ini = NPINI::initWithString("[Mac_Application_3.1.0.12]\nLatestVersion=3.1.0.12\n");
  return {ini->sections().front()};
}

std::string installerBundlePath() {
  return CORVANE_INSTALLER_BUNDLE;
}

void useInstallerBundle() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Also when the binary is started by hand (CTest sets it as well).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The language is forced, while the platform above is only a default, so a run under xcb keeps
    // its real display.
    setenv("LANGUAGE", "en", 1);
    foundation::Bundle::setMainBundlePath(installerBundlePath());
  });
}

void InstallerTest::SetUp() {
  useInstallerBundle();
  app().activate();
}

void InstallerTest::TearDown() {
  controller.reset();
  // Null when the test made no window.
  if (window) window->close();
  window.reset();
  app().runFor(0.01);
}

void InstallerTest::makeInstallerWindow() {
  engine = std::make_shared<ScriptedEngine>();
  window = std::make_shared<NPIWindow>(kit::Rect(100, 100, 600, 420), 0);
  controller = NPIViewController::initWithDependencies(
      {engine, [this] { ++monitorStarts; }, [this] { ++terminations; }});
  window->contentView()->addSubview(controller->view());
  window->makeKeyAndOrderFront();
}

void InstallerTest::giveWindowTheInputFocus() {
  const std::string title = "corvane-installer-test-" + std::to_string(window->windowNumber());
  window->setTitle(title);
  app().runFor(0.05);
  std::string managed;
  testsupport::run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &managed);
  const bool manager = managed.find("window id") != std::string::npos;
  const std::string command = "xdotool search --sync --onlyvisible --name '^" + title + "$' " +
                              (manager ? "windowactivate --sync" : "windowfocus --sync");
  ASSERT_EQ(testsupport::run(command), 0) << command;
  // The window, or the card over it, takes the keys.
  ASSERT_TRUE(runUntil(
      [&] {
        const kit::Window* key = app().keyWindow();
        return key && (key == window.get() || key->parentWindow() == window.get());
      },
      5));
  app().runFor(0.2);
}

void InstallerTest::postReachable(bool reachable) {
  foundation::NotificationCenter::defaultCenter().post(
      reachable ? "NPNetworkReachableNotification" : "NPNetworkNotReachableNotification");
}

void InstallerTest::advanceToLicense() {
  postReachable(true);
  ASSERT_EQ(engine->installerChecks.size(), 1u);
  // No installer section and no error means nothing to update, and the flow asks for the
  // application check before this call returns.
  engine->finishInstallerCheck(nullptr, nullptr);
  ASSERT_EQ(engine->appChecks.size(), 1u);
  engine->finishAppCheck(oneSection());
}

std::shared_ptr<kit::Image> InstallerTest::savePicture(const std::string& name) {
  auto image = window->renderToImage();
  image->writePNG(testsupport::resultsDir() + "/" + name + ".png");
  return image;
}

// Searches depth first, parent before children, for an exact title; null when nothing matches.
kit::Button* InstallerTest::findButton(kit::View& root, const std::string& title) {
  if (auto* button = dynamic_cast<kit::Button*>(&root); button && button->title() == title)
    return button;
  for (const auto& child : root.subviews()) {
    if (auto* found = findButton(*child, title)) return found;
  }
  return nullptr;
}

}  // namespace installertest
