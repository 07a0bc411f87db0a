// A complete update run against nginx serving the generated sample feed: everything the feed
// offers ends up where it belongs, and the application is handed over to.
#include <chrono>
#include <thread>

#include "App/Model/NPModuleReport.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/integration/update/NginxServer.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

std::string support(const std::string& relative) {
  return NPUpdateHelper::supportFolder() + "/" + relative;
}

std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    std::string text = testsupport::readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

class FeedRun : public UpdateTest {};

TEST_F(FeedRun, InstallsEverythingTheSampleFeedOffers) {
  const std::string feed = testsupport::makeTempDir("feed");
  NginxServer nginx(feed, testsupport::makeTempDir("nginx"));
  ASSERT_TRUE(nginx.running()) << nginx.why();
  ASSERT_EQ(testsupport::run("'" + testsupport::sourceDir() + "/scripts/make-sample-feed' '" +
                             feed + "' --build '" + testsupport::binaryDir() + "' --base-url " +
                             nginx.url("/") + " --os 10.15 --data-version 3 >/dev/null"),
            0);

  std::vector<foundation::Dictionary> reports;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      NPPlugInInstalledNotification,
      [&](const foundation::Notification& n) { reports.push_back(n.userInfo); });
  foundation::UserDefaults::standardUserDefaults()->setDate(NPInstallerLastLaunchDateKey,
                                                            foundation::Date{1700000000});
  // The installer's log folder lies in it, so it exists before the first check.
  foundation::FileManager::defaultManager().createDirectoryAtPath(NPUpdateHelper::supportFolder(),
                                                                  true);
  auto engine = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(nginx.url("/update_mac.ini")));
  engine->setTerminateHandler([this] { ++terminations; });

  // What the flow does: check, then run with what the check found.
  std::optional<NPSectionList> found;
  engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                               foundation::ErrorPtr error,
                                               const std::optional<foundation::Dictionary>&) {
    EXPECT_EQ(error, nullptr);
    found = list;
  });
  ASSERT_TRUE(mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
  std::vector<std::string> names;
  for (const auto& s : *found) names.push_back(s->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Mac_Application_3.1.0.12", "Mac_Module_Backup_1.4.2",
                                             "Device_XML", "Device_Icon", "Smart_Cards",
                                             "Notification_Cards"}));
  RunOutcome run = runUpdate(engine, *found);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);

  ASSERT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_EQ(bundleVersion(engine->pluginDirectory() + "/Backup.plexoplugin"), "1.4.2");
  EXPECT_EQ(testsupport::readFile(support("Devices/devices.data")),
            foundation::base64EncodedString(testsupport::readFile(feed + "/devices.xml")));
  EXPECT_TRUE(exists(support("Devices/Icons/cv-100.svg")));
  EXPECT_EQ(testsupport::readFile(support("SmartCards/SmartCards.json")),
            testsupport::readFile(feed + "/SmartCards.json"));
  EXPECT_EQ(testsupport::readFile(support("Notifications/Notifications.json")),
            testsupport::readFile(feed + "/Notifications.json"));

  auto history = foundation::PropertyList::readDictionary(NPUpdateHelper::historyPath());
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, (foundation::Dictionary{{"Device_XML", "3"},
                                              {"Device_Icon", "3"},
                                              {"Smart_Cards", "3"},
                                              {"Notification_Cards", "3"}}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].string("moduleName"), "Backup");
  EXPECT_EQ(reports[0].string("moduleInstallStatus"), "success");
  EXPECT_EQ(reports[0].boolean("firstInstallation"), true);
  EXPECT_FLOAT_EQ(run.progress.back().first, 1.0f);

  // Handed over: the application runs with the window origin and the installer's launch date.
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(waitForFile(support("launch-arguments.txt")),
            "-NPWindowOrigin\t0\t0\t-InstallerLaunchDate\t1700000000\n");

  // Everything is current now: a second check finds nothing, and launches at once.
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
  auto again = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(nginx.url("/update_mac.ini")));
  again->setTerminateHandler([this] { ++terminations; });
  std::optional<std::size_t> left;
  again->checkUpdateWithcompletionHandler(
      [&](const NPSectionList& list, foundation::ErrorPtr,
          const std::optional<foundation::Dictionary>&) { left = list.size(); });
  ASSERT_TRUE(mainLoop().runUntil([&] { return left.has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(*left, 0u);
  EXPECT_TRUE(again->checkModulesUpdate().empty());
}

}  // namespace
}  // namespace updatetest
