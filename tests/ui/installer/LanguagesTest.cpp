// Every screen of the installer window in every language it ships: the flow is walked through
// all of its screens (waiting for the network, the connection error, checking, the license
// before and after it is accepted, the exit-or-not question over the window, downloading,
// installing, complete, the failure, the system notice) with the screen recorder on. Each
// picture the recorder saves lands in <results>/languages/<language>/, and at each one every
// text on screen is measured against its room: nothing may be cut off. The screens are whatever
// the recorder saves, so a new screen is checked as soon as the recorder keeps it.
#include <algorithm>
#include <filesystem>
#include <set>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Image.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"
#include "tests/ui/installer/TextClipping.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> shippedLanguages() {
  std::vector<std::string> languages;
  for (const auto& entry : fs::directory_iterator(CORVANE_PO_DIR))
    if (entry.path().extension() == ".po") languages.push_back(entry.path().stem());
  std::sort(languages.begin(), languages.end());
  return languages;
}

class EveryLanguage : public InstallerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    foundation::setLocale(GetParam());
    folder = testsupport::resultsDir() + "/languages/" + GetParam();
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    InstallerTest::TearDown();
    foundation::setLocale("en");
  }

  // A fresh window recording into the language's folder (or a folder of it, for a second run).
  void openWindow(const std::string& run = "") {
    controller.reset();
    if (window) window->close();
    makeInstallerWindow();
    recording = run.empty() ? folder : folder + "/" + run;
    controller->recordScreensInto(recording);
    settle();
  }
  // Lets the recorder save, then checks every screen it saved since the last call.
  void settle() {
    app().runFor(0.05);
    for (const auto& entry : fs::directory_iterator(recording)) {
      const std::string name = entry.path().lexically_relative(folder);
      if (!entry.is_regular_file() || checked.count(name)) continue;
      checked.insert(name);
      checkNothingClipped(name);
    }
  }
  void checkNothingClipped(const std::string& screen) {
    // The failure text may be taller than the room above the bar and scroll; the license
    // sentence and every other text must show whole.
    const auto clipped = clippedTexts(*window);
    for (const auto& line : clipped) ADD_FAILURE() << GetParam() << ", " << screen << ": " << line;
  }
  // The exit-or-not question over the window, then "go on".
  void askToQuit(kit::Button& from) {
    from.performClick();
    ASSERT_TRUE(runUntil([&] { return window->popupView() != nullptr; }));
    // Pictured once it has faded in.
    ASSERT_TRUE(runUntil([&] { return !window->isPopupFading(); }));
    settle();
    // The question as its own picture (the window's picture shows the window under it).
    const std::string name = "exit-question-" + std::to_string(++questions) + ".png";
    checked.insert(name);
    checkNothingClipped(name);
    window->childWindows().front()->renderToImage()->writePNG(folder + "/" + name);
    auto* resume = findButton(*window->popupView(), NPLocalizedString("IDS_INSTALLER_RESUME"));
    ASSERT_TRUE(resume);
    resume->performClick();
    settle();
  }

  std::string folder, recording;
  std::set<std::string> checked;
  int questions = 0;
};

TEST_P(EveryLanguage, EveryScreenShowsItsTextsWhole) {
  EXPECT_NE(NPLocalizedString("IDS_INSTALLER_ACCEPT"), "IDS_INSTALLER_ACCEPT");
  openWindow();
  const auto& ui = controller->elements();
  askToQuit(*ui.closeButton);
  postReachable(false);
  settle();
  postReachable(true);
  settle();
  engine->finishInstallerCheck(nullptr, nullptr);
  engine->finishAppCheck(oneSection());
  settle();
  askToQuit(*ui.cancelButton);
  ui.licenseAgreementCheckbox->performClick();
  settle();
  ui.continueButton->performClick();
  engine->finishAppCheck(oneSection());
  engine->reportUpdateRun(0.3f, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
  settle();
  engine->reportUpdateRun(0.8f, NPLocalizedString("IDS_INSTALLER_INSTALLING"));
  settle();
  engine->finishUpdateRun(nullptr);
  settle();

  // A second run that fails, then the system notice.
  openWindow("failed-run");
  advanceToLicense();
  controller->elements().licenseAgreementCheckbox->performClick();
  controller->elements().continueButton->performClick();
  engine->finishAppCheck(oneSection());
  engine->reportUpdateRun(0.5f, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
  engine->finishUpdateRun(foundation::Error::make("NPUpdateHelperErrorDomain", 5));
  settle();
  controller->flow().displayOSWarningView();
  settle();

  // Waiting, connection error, checking, license, accepted, downloading, installing, complete,
  // two questions; then waiting, the failure and the notice (the steps between come within one
  // turn of the main loop, which the recorder keeps as one screen).
  EXPECT_GE(checked.size(), 13u) << "screens recorded in " << folder;

  // The pictures have the same names in every language, whatever script its texts are in.
  auto pictures = [](const std::string& in) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(in)) {
      const std::string name = entry.path().filename();
      if (entry.is_regular_file() && name.compare(0, 7, "sample-") != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(
      pictures(folder),
      (std::vector<std::string>{
          "01-checking-your-internet-connection.png", "02-exit-or-not.png",
          "03-checking-your-internet-connection.png", "04-connection-error.png",
          "05-checking-for-updates.png", "06-license.png", "07-exit-or-not.png", "08-license.png",
          "09-license-accepted.png", "10-downloading.png", "11-installing.png",
          "12-installation-complete.png", "exit-question-1.png", "exit-question-2.png"}));
  EXPECT_EQ(pictures(folder + "/failed-run"),
            (std::vector<std::string>{"01-checking-your-internet-connection.png",
                                      "02-update-failed.png", "03-system-notice.png"}));
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryLanguage, ::testing::ValuesIn(shippedLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace installertest
