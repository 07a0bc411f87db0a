#include "Installer/Controllers/Pictures/NPIScreenSamples.h"

#include <memory>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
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

}  // namespace

std::vector<std::string> NPIScreenSamples::saveInto(const std::string& folder,
                                                    const StageMaker& makeStage) {
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);
  std::vector<std::string> written;
  // A sample's made-up failure is no update run of the user's: nothing of it is stored.
  auto sampleStage = [&](std::shared_ptr<NPUpdateEngine> engine) {
    auto stage = makeStage(std::move(engine));
    stage->flow().setRecordsUpdateDate(false);
    return stage;
  };
  auto save = [&](Stage& stage, const std::string& name) {
    const std::string path = folder + "/sample-" + name + ".png";
    if (stage.saveToPNG(path))
      written.push_back(path);
    else
      NPLogError("%@ cannot write %@", "NPIScreenSamples", path);
  };

  {
    auto engine = std::make_shared<SampleEngine>();
    auto stage = sampleStage(engine);
    stage->flow().handleNetworkNotReachableNotification();
    save(*stage, "connection-error");
  }
  {
    // Through the license to a download that arrives damaged.
    auto engine = std::make_shared<SampleEngine>();
    auto stage = sampleStage(engine);
    auto& flow = stage->flow();
    flow.handleNetworkReachableNotification();
    if (engine->installerCheck) engine->installerCheck(nullptr, nullptr);
    const auto sections =
        NPINI::initWithString("[Mac_Application_1.0.0.1]\nLatestVersion=1.0.0.1\n")->sections();
    if (engine->appCheck) engine->appCheck(sections, nullptr, std::nullopt);
    flow.contiuneButtonDidClick();
    if (engine->appCheck) engine->appCheck(sections, nullptr, std::nullopt);
    if (engine->progress)
      engine->progress(0.4f, foundation::Dictionary{
                                 {"message", NPLocalizedString("IDS_INSTALLER_DOWNLOADING")}});
    if (engine->completion)
      engine->completion(foundation::Dictionary(), NPUpdateHelperErrors::md5Mismatch(),
                         foundation::Value());
    save(*stage, "download-failed");
  }
  {
    auto stage = sampleStage(std::make_shared<SampleEngine>());
    stage->flow().displayOSWarningView();
    save(*stage, "system-notice");
  }
  {
    // The card over the screen it interrupts.
    auto engine = std::make_shared<SampleEngine>();
    auto stage = sampleStage(engine);
    stage->flow().handleNetworkReachableNotification();
    if (engine->installerCheck) engine->installerCheck(nullptr, nullptr);
    stage->composeAlert(exitOrNotAlertTexts());
    save(*stage, "exit-or-not");
  }
  return written;
}
