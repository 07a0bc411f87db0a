// Shared set-up of the engine tests: a main bundle with a version and an update URL, a clean
// Support folder, and the run loop that delivers the engine's callbacks.
#pragma once

#include <gtest/gtest.h>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Net/Retry.h"
#include "tests/support/Sandbox.h"

namespace enginetest {

// The cast is unchecked, so the program running these tests must have a RunLoopMainQueue as its
// main queue; with another kind the behaviour is undefined.
inline dispatch::RunLoopMainQueue& mainLoop() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

// Writes a bundle at path with the given information entries.
inline void makeBundle(const std::string& path, foundation::Dictionary info) {
  auto& fm = foundation::FileManager::defaultManager();
  fm.createDirectoryAtPath(path + "/Contents/MacOS", true);
  // A failed ASSERT returns from this helper, not from the test that called it. The program itself
  // is not written; a caller that needs one puts it into Contents/MacOS.
  ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(std::move(info)),
                                                  path + "/Contents/Info.plist"));
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& fm = foundation::FileManager::defaultManager();
    fm.removeItemAtPath(NPUpdateHelper::supportFolder());
    fm.createDirectoryAtPath(NPUpdateHelper::supportFolder(), true);
    setInstallerVersion("1.0.0");
    // Retries wait milliseconds here, not the seconds of a real run.
    net::setDefaultRetryPolicy(net::RetryPolicy{3, 0.01, 60});
    foundation::ProcessInfo::setOperatingSystemVersionOverride(
        foundation::OperatingSystemVersion{10, 15, 7});
  }
  void TearDown() override {
    foundation::ProcessInfo::setOperatingSystemVersionOverride(std::nullopt);
  }

  // May be called again within a test, as the installer table does. The property list is written
  // before the bundle becomes the main one.
  void setInstallerVersion(const std::string& version) {
    std::string bundle = testsupport::makeTempDir("installer") + "/Corvane Installer.app";
    makeBundle(bundle, {{"CFBundleIdentifier", "com.norvale.corvane.installer"},
                        {"CFBundleVersion", version}});
    foundation::Bundle::setMainBundlePath(bundle);
  }

  std::shared_ptr<NPUpdateHelper> engineFor(const std::string& url) {
    auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(url));
    // Counts instead of ending the test process. The handler holds a plain pointer to the fixture,
    // so it must not run after the test is over.
    engine->setTerminateHandler([this] { ++terminations; });
    return engine;
  }

  // Holding a manifest from the start spares the engine a request, so the address is a mere
  // placeholder.
  std::shared_ptr<NPUpdateHelper> engineWithManifest(const std::string& text) {
    auto engine = engineFor("http://127.0.0.1:1/unused.ini");
    engine->setINI(NPINI::initWithString(text));
    return engine;
  }

  int terminations = 0;
};

}  // namespace enginetest
