#include "Installer/Controllers/NPIScreenSamples.h"

#include <memory>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateEngine.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Installer/Controllers/NPIAlertViewController.h"
#include "Installer/Controllers/NPIFlowDecisions.h"
#include "Installer/Controllers/NPIViewController.h"
#include "Installer/NPIWindow.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"

namespace {

// Keeps each request of the flow; the samples answer them.
class SampleEngine : public NPUpdateEngine {
 public:
  void checkInstallerUpdateWithcompletionHandler(NPInstallerCheckHandler handler) override {
    installerCheck = std::move(handler);
  }
  void checkUpdateWithcompletionHandler(NPUpdateCheckHandler handler) override {
    appCheck = std::move(handler);
  }
  void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler) override {}
  void updateInstaller(std::shared_ptr<NPINISection>, NPProgressHandler,
                       NPInstallerUpdateHandler) override {}
  void updateWithSections(NPSectionList, NPProgressHandler progressHandler,
                          NPSectionsUpdateHandler completionHandler) override {
    // Both handlers are kept unanswered, so the download stays open until the sample reports
    // progress and then a result.
    progress = std::move(progressHandler);
    completion = std::move(completionHandler);
  }
  void launchApp() override {}
  void launchInstaller() override {}
  bool updating() const override { return false; }

  NPInstallerCheckHandler installerCheck;
  NPUpdateCheckHandler appCheck;
  NPProgressHandler progress;
  NPSectionsUpdateHandler completion;
};

// One unshown installer window with the real screen in it.
struct Stage {
  std::shared_ptr<SampleEngine> engine = std::make_shared<SampleEngine>();
  std::shared_ptr<NPIWindow> window;
  std::shared_ptr<NPIViewController> controller;

  explicit Stage(const kit::Rect& frame) {
    window = std::make_shared<NPIWindow>(frame, kit::WindowStyleMask::borderless);
    controller = NPIViewController::initWithDependencies({engine, nullptr, nullptr});
    // A sample's made-up failure is no update run of the user's: nothing of it is stored.
    controller->flow().setRecordsUpdateDate(false);
    window->contentView()->addSubview(controller->view());
  }
  ~Stage() {
    controller.reset();
    window->close();
  }
};

const kit::Rect kFrame{0, 0, 600, 420};

}  // namespace

std::vector<std::string> NPIScreenSamples::saveInto(const std::string& folder) {
  // The result is not looked at here: if the folder is missing, displayToPNG fails for each sample
  // and save logs it.
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);
  std::vector<std::string> written;
  auto save = [&](Stage& stage, const std::string& name) {
    const std::string path = folder + "/sample-" + name + ".png";
    if (stage.window->displayToPNG(path))
      written.push_back(path);
    else
      NPLogError("%@ cannot write %@", "NPIScreenSamples", path);
  };

  {
    Stage stage(kFrame);
    stage.controller->flow().handleNetworkNotReachableNotification();
    save(stage, "connection-error");
  }
  {
    // Through the license to a download that arrives damaged.
    Stage stage(kFrame);
    auto& flow = stage.controller->flow();
    auto& engine = *stage.engine;
    flow.handleNetworkReachableNotification();
    if (engine.installerCheck) engine.installerCheck(nullptr, nullptr);
    const auto sections =
        NPINI::initWithString("[Mac_Application_1.0.0.1]\nLatestVersion=1.0.0.1\n")->sections();
    if (engine.appCheck) engine.appCheck(sections, nullptr, std::nullopt);
    flow.contiuneButtonDidClick();
    // The engine does not clear a handler after a call, so this reaches the one stored by the
    // click, or the earlier one again if the click asked for nothing.
    if (engine.appCheck) engine.appCheck(sections, nullptr, std::nullopt);
    if (engine.progress)
      engine.progress(0.4f, foundation::Dictionary{
                                {"message", NPLocalizedString("IDS_INSTALLER_DOWNLOADING")}});
    if (engine.completion)
      engine.completion(foundation::Dictionary(), NPUpdateHelperErrors::md5Mismatch(),
                        foundation::Value());
    save(stage, "download-failed");
  }
  {
    Stage stage(kFrame);
    stage.controller->flow().displayOSWarningView();
    save(stage, "system-notice");
  }
  {
    // The card as the popup window shows it, laid straight into the stage's content.
    Stage stage(kFrame);
    auto& flow = stage.controller->flow();
    flow.handleNetworkReachableNotification();
    if (stage.engine->installerCheck) stage.engine->installerCheck(nullptr, nullptr);
    auto alert = NPIAlertViewController::initWithTexts(exitOrNotAlertTexts());
    alert->layoutView();
    NPIWindow::composePopup(*stage.window->contentView(), alert->view(), {});
    save(stage, "exit-or-not");
  }
  return written;
}
