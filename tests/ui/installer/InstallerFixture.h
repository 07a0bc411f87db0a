// Shared set-up of the installer window's tests: the offscreen toolkit, the built installer
// bundle as the main bundle (its images, translations and defaults), a scriptable engine, and
// the real view controller in a real installer window.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/ViewControllers/NPIViewController.h"
#include "Installer/NPIWindow.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Button.h"

namespace installertest {

// Records the flow's calls; the test delivers each report.
class ScriptedEngine : public NPUpdateEngine {
 public:
  void checkInstallerUpdateWithcompletionHandler(NPInstallerCheckHandler handler) override {
    installerChecks.push_back(std::move(handler));
  }
  void checkUpdateWithcompletionHandler(NPUpdateCheckHandler handler) override {
    appChecks.push_back(std::move(handler));
  }
  void updateInstaller(std::shared_ptr<NPINISection>, NPProgressHandler progress,
                       NPInstallerUpdateHandler completion) override {
    selfUpdates.push_back({std::move(progress), std::move(completion)});
  }
  void updateWithSections(NPSectionList, NPProgressHandler progress,
                          NPSectionsUpdateHandler completion) override {
    updateRuns.push_back({std::move(progress), std::move(completion)});
  }
  void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler) override {}
  void launchApp() override {}
  void launchInstaller() override {}
  bool updating() const override { return false; }

  void finishInstallerCheck(std::shared_ptr<NPINISection> installer, foundation::ErrorPtr error) {
    auto handler = installerChecks.back();
    handler(std::move(installer), std::move(error));
  }
  void finishAppCheck(const NPSectionList& sections, foundation::ErrorPtr error = nullptr) {
    auto handler = appChecks.back();
    handler(sections, std::move(error), std::nullopt);
  }
  void reportUpdateRun(float fraction, const std::string& message) {
    auto handler = updateRuns.back().first;
    handler(fraction, foundation::Dictionary{{"message", message}});
  }
  void finishUpdateRun(foundation::ErrorPtr error) {
    auto handler = updateRuns.back().second;
    handler(foundation::Dictionary(), std::move(error), foundation::Value());
  }

  std::vector<NPInstallerCheckHandler> installerChecks;
  std::vector<NPUpdateCheckHandler> appChecks;
  std::vector<std::pair<NPProgressHandler, NPInstallerUpdateHandler>> selfUpdates;
  std::vector<std::pair<NPProgressHandler, NPSectionsUpdateHandler>> updateRuns;
};

// A section list with one application package in it.
NPSectionList oneSection();

// The toolkit offscreen and the built installer bundle as the main bundle, once per process.
void useInstallerBundle();
std::string installerBundlePath();

// This process's environment with the given variables replaced (added when missing): the
// environment of an installer started for a sandboxed user.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& replaced);

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::Application& app() { return kit::Application::shared(); }
  bool runUntil(const std::function<bool()>& predicate, double seconds = 3.0) {
    return app().runUntil(predicate, seconds);
  }
  // An installer window holding a loaded view controller (viewDidLoad has run).
  void makeInstallerWindow();
  // Posts a network report, as the monitor would.
  void postReachable(bool reachable);
  // The flow up to the license screen: reachable, installer check passes, sections found.
  void advanceToLicense();
  // Gives the X input focus to the installer window (under xvfb-run): asks the window manager
  // to activate it where one runs, else focuses it directly (there is no one else to do it).
  void giveWindowTheInputFocus();
  // Writes the window to <results>/<name>.png and returns the image.
  std::shared_ptr<kit::Image> savePicture(const std::string& name);
  // The first button of a view tree with that title.
  static kit::Button* findButton(kit::View& root, const std::string& title);

  std::shared_ptr<ScriptedEngine> engine;
  std::shared_ptr<NPIWindow> window;
  std::shared_ptr<NPIViewController> controller;
  int terminations = 0;
  int monitorStarts = 0;
};

}  // namespace installertest
