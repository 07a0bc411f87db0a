// A flow controller wired to the fakes, plus the events of the flow and the starting points the
// tests reach by playing those events from the beginning.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "App/Model/NPSettingsKeys.h"
#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"
#include "tests/unit/flow/FlowFakes.h"

namespace flowtest {

inline constexpr const char* kInstallerName = "Corvane Installer";

// Where a test starts, named by how the flow got there.
enum class Start {
  CheckingInstaller,  // 0: the first reachable report started the installer check
  SelfUpdateStarted,  // 1: a newer installer was found, the self-update runs
  AppCheckStarted,    // 1: no newer installer, the application check runs
  SelfUpdating,       // 2: the self-update reported progress
  InstallerUpdated,   // 3: the self-update completed
  LicenseShown,       // 4: the application check found sections
  LicenseAccepted,    // 4: continue was pressed, the check after the license runs
  UpdateRequested,    // 5: that check completed, the update run started
  Updating,           // 6: the update run reported progress
  Complete,           // 7: the update run completed
};

enum class Event {
  Reachable,
  NotReachable,
  InstallerCheckFails,
  InstallerCheckFindsInstaller,
  InstallerCheckFindsNothing,
  SelfUpdateProgress,
  SelfUpdateSucceeds,
  SelfUpdateFails,
  AppCheckFails,
  AppCheckFindsSections,
  AppCheckFindsNothing,
  ContinuePressed,
  UpdateProgress,
  UpdateSucceeds,
  UpdateFails,
};

inline NPUpdateStep stepOf(Start start) {
  switch (start) {
    case Start::CheckingInstaller:
      return NPUpdateStep::CheckingInstaller;
    case Start::SelfUpdateStarted:
    case Start::AppCheckStarted:
      return NPUpdateStep::InstallerChecked;
    case Start::SelfUpdating:
      return NPUpdateStep::UpdatingInstaller;
    case Start::InstallerUpdated:
      return NPUpdateStep::InstallerUpdated;
    case Start::LicenseShown:
    case Start::LicenseAccepted:
      return NPUpdateStep::LicenseShown;
    case Start::UpdateRequested:
      return NPUpdateStep::UpdateRequested;
    case Start::Updating:
      return NPUpdateStep::Updating;
    case Start::Complete:
      return NPUpdateStep::Complete;
  }
  return NPUpdateStep::CheckingInstaller;
}

inline const char* nameOf(Start start) {
  switch (start) {
    case Start::CheckingInstaller:
      return "CheckingInstaller";
    case Start::SelfUpdateStarted:
      return "SelfUpdateStarted";
    case Start::AppCheckStarted:
      return "AppCheckStarted";
    case Start::SelfUpdating:
      return "SelfUpdating";
    case Start::InstallerUpdated:
      return "InstallerUpdated";
    case Start::LicenseShown:
      return "LicenseShown";
    case Start::LicenseAccepted:
      return "LicenseAccepted";
    case Start::UpdateRequested:
      return "UpdateRequested";
    case Start::Updating:
      return "Updating";
    case Start::Complete:
      return "Complete";
  }
  return "?";
}

class FlowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    useInstallerBundle();
    fresh();
  }

  // A new controller on a new screen and engine, for tests that go through several cases.
  void fresh() {
    flow.reset();
    screen = FakeScreen();
    engine = std::make_shared<FakeEngine>();
    timers = std::make_shared<ManualTimers>();
    foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(NPInstallerUpdateDateKey);
    flow = NPIFlowController::initWithScreen(screen, engine, timers);
  }

  // The installer's own bundle, whose name the general failure text carries.
  static void useInstallerBundle() {
    const std::string bundle = testsupport::makeTempDir("bundle") + "/Corvane Installer.app";
    std::filesystem::create_directories(bundle + "/Contents");
    const foundation::Dictionary info{{"CFBundleIdentifier", NPInstallerBundleIdentifier},
                                      {"CFBundleName", kInstallerName},
                                      {"CFBundleVersion", "1.0.0"}};
    ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(info),
                                                    bundle + "/Contents/Info.plist"));
    foundation::Bundle::setMainBundlePath(bundle);
    foundation::UserDefaults::resetStandardUserDefaults();
  }

  static void post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name); }

  static NPSectionList sections(std::initializer_list<const char*> names) {
    NPSectionList list;
    for (const char* n : names) list.push_back(NPINISection::initWithName(n));
    return list;
  }
  static foundation::ErrorPtr error(const char* domain, long code) {
    return foundation::Error::make(domain, code);
  }

  void fire(Event event) {
    switch (event) {
      case Event::Reachable:
        post("NPNetworkReachableNotification");
        break;
      case Event::NotReachable:
        post("NPNetworkNotReachableNotification");
        break;
      case Event::InstallerCheckFails:
        engine->finishInstallerCheck(nullptr, error("NSURLErrorDomain", -1009));
        break;
      case Event::InstallerCheckFindsInstaller:
        engine->finishInstallerCheck(NPINISection::initWithName("Installer"), nullptr);
        break;
      case Event::InstallerCheckFindsNothing:
        engine->finishInstallerCheck(nullptr, nullptr);
        break;
      case Event::SelfUpdateProgress:
        engine->reportSelfUpdate(0.25f,
                                 foundation::Dictionary{{"message", "IDS_INSTALLER_DOWNLOADING"}});
        break;
      case Event::SelfUpdateSucceeds:
        engine->finishSelfUpdate(nullptr);
        break;
      case Event::SelfUpdateFails:  // the digest did not match
        engine->finishSelfUpdate(error("NPUpdateHelperErrorDomain", 1));
        break;
      case Event::AppCheckFails:
        engine->finishAppCheck({}, error("NSURLErrorDomain", -1009));
        break;
      case Event::AppCheckFindsSections:
        engine->finishAppCheck(firstList, nullptr);
        break;
      case Event::AppCheckFindsNothing:
        engine->finishAppCheck({}, nullptr);
        break;
      case Event::ContinuePressed:
        screen.tickLicenseBox();
        flow->contiuneButtonDidClick();
        break;
      case Event::UpdateProgress:
        engine->reportUpdateRun(0.5f,
                                foundation::Dictionary{{"message", "IDS_INSTALLER_INSTALLING"}});
        break;
      case Event::UpdateSucceeds:
        engine->finishUpdateRun(nullptr);
        break;
      case Event::UpdateFails:  // the privileged deployment failed
        engine->finishUpdateRun(error("", -1));
        break;
    }
  }

  // Plays the flow from its start up to the given point.
  void reach(Start start) {
    switch (start) {
      case Start::CheckingInstaller:
        flow->start();
        fire(Event::Reachable);
        break;
      case Start::SelfUpdateStarted:
        reach(Start::CheckingInstaller);
        fire(Event::InstallerCheckFindsInstaller);
        break;
      case Start::AppCheckStarted:
        reach(Start::CheckingInstaller);
        fire(Event::InstallerCheckFindsNothing);
        break;
      case Start::SelfUpdating:
        reach(Start::SelfUpdateStarted);
        fire(Event::SelfUpdateProgress);
        break;
      case Start::InstallerUpdated:
        reach(Start::SelfUpdating);
        fire(Event::SelfUpdateSucceeds);
        break;
      case Start::LicenseShown:
        reach(Start::AppCheckStarted);
        fire(Event::AppCheckFindsSections);
        break;
      case Start::LicenseAccepted:
        reach(Start::LicenseShown);
        fire(Event::ContinuePressed);
        break;
      case Start::UpdateRequested:
        reach(Start::LicenseAccepted);
        engine->finishAppCheck(secondList, nullptr);
        break;
      case Start::Updating:
        reach(Start::UpdateRequested);
        fire(Event::UpdateProgress);
        break;
      case Start::Complete:
        reach(Start::Updating);
        fire(Event::UpdateSucceeds);
        break;
    }
    ASSERT_EQ(flow->updateStep(), stepOf(start)) << nameOf(start);
  }

  // Forgets what the way to the starting point did, so a test sees only its own event.
  void forgetHistory() {
    screen.touched.clear();
    engine->calls.clear();
    foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(NPInstallerUpdateDateKey);
  }

  static std::optional<foundation::Date> updateDate() {
    return foundation::UserDefaults::standardUserDefaults()->dateForKey(NPInstallerUpdateDateKey);
  }

  const NPSectionList firstList = sections({"Corvane", "Device_XML"});
  const NPSectionList secondList = sections({"Corvane", "Device_XML", "Smart_Cards"});

  FakeScreen screen;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  std::shared_ptr<NPIFlowController> flow;
};

}  // namespace flowtest
