// The license screen under a real keyboard and pointer: an X server (Xvfb), xdotool pressing
// Tab and space and clicking, the links' colours read back from the screen, and the pages
// opened through a stand-in URL opener (the "URLOpenerProgram" setting) that records each
// address it is given. What a user does: Tab through the three links (the selected one red,
// then all blue as the focus moves on to the checkbox), space to open the selected one, a
// click on a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Installer/Controllers/Flow/NPILicenseSentence.h"
#include "Installer/NPIURLOpener.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Screen.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

const char* kSite = "http://127.0.0.1:9";

class LicenseX11 : public InstallerTest {
 protected:
  void SetUp() override {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!std::getenv("DISPLAY") || !platform || std::string(platform) != "xcb")
      GTEST_SKIP() << "needs an X display (see with-x-server)";
    if (testsupport::run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    InstallerTest::SetUp();
    // The stand-in opener: appends every address it is started with to a file.
    const std::string folder = testsupport::makeTempDir("opener");
    record = folder + "/opened.txt";
    const std::string opener = folder + "/record-url";
    testsupport::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    auto defaults = foundation::UserDefaults::standardUserDefaults();
    defaults->setObject(NPIURLOpener::ProgramKey, foundation::Value(opener));
    defaults->setObject(NPILegalPagesURLKey, foundation::Value(std::string(kSite)));
    NPIURLOpener::useProgramFromSettings();

    makeInstallerWindow();
    advanceToLicense();
    ASSERT_EQ(controller->licenseLinks().size(), 3u);
    focusWindow();
  }
  void TearDown() override {
    NPIURLOpener::useProgram(std::nullopt);
    auto defaults = foundation::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(NPIURLOpener::ProgramKey);
    defaults->removeObjectForKey(NPILegalPagesURLKey);
    InstallerTest::TearDown();
  }

  const NPIMainView& ui() const { return controller->elements(); }
  void xdotool(const std::string& args) {
    ASSERT_EQ(testsupport::run("xdotool " + args), 0) << args;
  }
  std::string xCoordinates(kit::Point screen) {
    const double height = kit::Screen::screens().front()->frame().height();
    return std::to_string(int(screen.x)) + " " + std::to_string(int(height - screen.y));
  }
  void focusWindow() { giveWindowTheInputFocus(); }
  void press(const std::string& key) {
    xdotool("key " + key);
    app().runFor(0.25);
  }
  // The first line of a link on the screen.
  kit::Rect linkOnScreen(std::size_t i) {
    const auto& link = controller->licenseLinks()[i];
    const auto rects = ui().licenseTextView->rectsForCharacterRange({link.location, link.length});
    EXPECT_FALSE(rects.empty());
    return window->convertRectToScreen(
        ui().licenseTextView->convertRectToView(rects.front(), nullptr));
  }
  // Each link's colour as the screen shows it: R red, B blue, ? neither.
  std::string linkColours() {
    std::string colours;
    for (std::size_t i = 0; i < 3; ++i) {
      const kit::Rect r = linkOnScreen(i);
      auto image = kit::Screen::captureImage(r);
      int red = 0, blue = 0;
      if (image) {
        for (double y = 0.5; y < r.height(); y += 1)
          for (double x = 0.5; x < r.width(); x += 1)
            if (auto c = image->colorAt({x, y})) {
              red += c->red > 0.7 && c->green < 0.35 && c->blue < 0.35;
              blue += c->blue > 0.6 && c->red < 0.3;
            }
      }
      colours += red > 8 && blue < 3 ? 'R' : blue > 8 && red < 3 ? 'B' : '?';
    }
    return colours;
  }
  std::vector<std::string> opened(std::size_t atLeast, double seconds = 3) {
    std::vector<std::string> lines;
    runUntil(
        [&] {
          lines.clear();
          std::ifstream in(record);
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= atLeast;
        },
        seconds);
    return lines;
  }
  std::string page(const char* path) { return std::string(kSite) + path; }

  std::string record;
};

TEST_F(LicenseX11, TabWalksThroughTheLinksThenOnToTheCheckbox) {
  EXPECT_EQ(linkColours(), "BBB");
  const std::string expected[] = {"RBB", "BRB", "BBR"};
  for (long i = 0; i < 3; ++i) {
    press("Tab");
    EXPECT_EQ(controller->linksIndex(), i + 1);
    EXPECT_EQ(window->firstResponder(), ui().licenseTextView.get());
    EXPECT_EQ(linkColours(), expected[i]) << "after Tab " << i + 1;
  }
  press("Tab");
  EXPECT_EQ(controller->linksIndex(), 0);
  EXPECT_EQ(linkColours(), "BBB");
  EXPECT_EQ(window->firstResponder(), ui().licenseAgreementCheckbox.get())
      << "the focus moved on to the next control";
  press("Tab");
  EXPECT_EQ(window->firstResponder(), ui().cancelButton.get());
  EXPECT_EQ(controller->linksIndex(), 0);
  EXPECT_EQ(linkColours(), "BBB");
  EXPECT_TRUE(opened(1, 0.3).empty()) << "Tab opens nothing";
}

TEST_F(LicenseX11, SpaceOpensTheSelectedLinkOnly) {
  press("space");  // no link selected, the focus on the window
  EXPECT_TRUE(opened(1, 0.5).empty());

  testing::internal::CaptureStderr();
  press("Tab");
  press("Tab");
  press("space");
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("#### key up"), std::string::npos);
  EXPECT_EQ(opened(1), (std::vector<std::string>{page("/legal-privacy/privacy-policy/")}));

  press("Tab");
  press("space");
  EXPECT_EQ(opened(2).back(), page("/legal-privacy/end-user-license-agreement/"));

  // On the checkbox, space ticks it and opens nothing.
  press("Tab");
  ASSERT_EQ(window->firstResponder(), ui().licenseAgreementCheckbox.get());
  press("space");
  EXPECT_TRUE(ui().continueButton->isEnabled());
  EXPECT_EQ(opened(3, 0.5).size(), 2u);
}

// A click on a link opens its page and leaves no link selected: the focus the click gives the
// sentence is no step of the keyboard walk, and Tab goes on from the sentence to the checkbox.
TEST_F(LicenseX11, AClickOnEachLinkThenTabLeavesNoLinkSelected) {
  const char* pages[] = {"/legal-privacy/terms-and-conditions/", "/legal-privacy/privacy-policy/",
                         "/legal-privacy/end-user-license-agreement/"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("link " + std::to_string(i + 1));
    const kit::Rect link = linkOnScreen(i);
    xdotool("mousemove " + xCoordinates({link.midX(), link.midY()}));
    app().runFor(0.1);
    xdotool("click 1");
    EXPECT_EQ(opened(i + 1).back(), page(pages[i]));
    app().runFor(0.2);
    EXPECT_EQ(controller->linksIndex(), 0);
    EXPECT_EQ(linkColours(), "BBB");
    press("Tab");
    EXPECT_EQ(controller->linksIndex(), 0);
    EXPECT_EQ(linkColours(), "BBB") << "after Tab";
    EXPECT_EQ(window->firstResponder(), ui().licenseAgreementCheckbox.get());
  }
  // A click while the walk stands on a link ends the walk too.
  press("Shift+Tab");
  ASSERT_EQ(window->firstResponder(), ui().licenseTextView.get());
  ASSERT_NE(controller->linksIndex(), 0);
  const kit::Rect terms = linkOnScreen(0);
  xdotool("mousemove " + xCoordinates({terms.midX(), terms.midY()}));
  app().runFor(0.1);
  xdotool("click 1");
  EXPECT_EQ(opened(4).back(), page(pages[0]));
  app().runFor(0.2);
  EXPECT_EQ(controller->linksIndex(), 0);
  EXPECT_EQ(linkColours(), "BBB");
  EXPECT_EQ(opened(5, 0.3).size(), 4u) << "nothing else opened";
}

TEST_F(LicenseX11, AClickOnThePrivacyLinkOpensThePrivacyPage) {
  press("Tab");  // the terms selected: a click opens what it hits all the same
  ASSERT_EQ(controller->linksIndex(), 1);
  const kit::Rect privacy = linkOnScreen(1);
  xdotool("mousemove " + xCoordinates({privacy.midX(), privacy.midY()}));
  app().runFor(0.1);
  xdotool("click 1");
  EXPECT_EQ(opened(1), (std::vector<std::string>{page("/legal-privacy/privacy-policy/")}));
  EXPECT_EQ(ui().licenseScrollView->isHidden(), false) << "the screen stays";
}

}  // namespace
}  // namespace installertest
