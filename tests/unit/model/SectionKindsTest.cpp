// Section kinds and where each kind is downloaded, deployed and versioned.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/support/Sandbox.h"

namespace {

using foundation::SearchPaths;

// Checks that a section's name decides its kind, and that the kind decides whether it is a zip
// package, where it is downloaded and deployed, and how its installed version is found. Sections
// are built from a name without items, since nothing here reads any. The fixture removes the
// support folder and then creates an engine, so a test starts without plug-ins or records from the
// one before. Module versions come from a bundle on disk, data file versions from the recorded
// history.
std::shared_ptr<NPINISection> section(const std::string& name) {
  return NPINISection::initWithName(name);
}

// Writes the least a bundle needs here: an Info.plist with an identifier and the version that
// currentVersionOfPlugin returns. The Contents folder is made first, to have a place for the file.
void makeBundle(const std::string& path, const std::string& version) {
  foundation::FileManager::defaultManager().createDirectoryAtPath(path + "/Contents", true);
  foundation::PropertyList::writeFile(
      foundation::Value(foundation::Dictionary{{"CFBundleVersion", version},
                                               {"CFBundleIdentifier", "com.example.plugin"}}),
      path + "/Contents/Info.plist");
}

class SectionKinds : public ::testing::Test {
 protected:
  // The folder goes before the engine is created, because the engine loads its history at creation
  // and would keep old entries.
  void SetUp() override {
    foundation::FileManager::defaultManager().removeItemAtPath(NPUpdateHelper::supportFolder());
    helper =
        NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString("http://127.0.0.1/x.ini"));
  }
  std::shared_ptr<NPUpdateHelper> helper;
};

// Names are matched exactly and by underscore. A further part after the installer or application
// name makes it a package, even an empty one as in "Mac_Application_", while "TavenX" is unknown.
// A module has three parts and its package four. "Mac_Module_Auto_Backup_1.4" has five and is
// unknown, so a module name cannot contain an underscore.
TEST_F(SectionKinds, KindTable) {
  struct Case {
    const char* name;
    NPSectionType kind;
    // Not the same as a download name ending in .zip: the installer package has such a name in the
    // path test below, but is false here.
    bool zip;
  } cases[] = {
      {"Mac_Installer_Taven", NPSectionTypeInstaller, false},
      {"Mac_Installer_Taven_1.2.0", NPSectionTypeInstallerPackage, false},
      {"Mac_Installer_TavenX", NPSectionTypeUnknown, false},
      {"Mac_Application", NPSectionTypeApplication, false},
      {"Mac_Application_", NPSectionTypeApplicationPackage, true},
      {"Mac_Application_3.1.0.12", NPSectionTypeApplicationPackage, true},
      {"Mac_Module_Backup", NPSectionTypeModule, false},
      {"Mac_Module_", NPSectionTypeModule, false},
      {"Mac_Module_Backup_1.4.2", NPSectionTypeModulePackage, true},
      {"Mac_Module_Auto_Backup_1.4", NPSectionTypeUnknown, false},
      {"Mac_Module", NPSectionTypeUnknown, false},
      {"Device_XML", NPSectionTypeDeviceXML, false},
      {"device_xml", NPSectionTypeUnknown, false},
      {"Device_Icon", NPSectionTypeDeviceIcon, true},
      {"Smart_Cards", NPSectionTypeSmartCards, false},
      {"Notification_Cards", NPSectionTypeNotificationCards, false},
      {"MiniOSVersion", NPSectionTypeUnknown, false},
      {"", NPSectionTypeUnknown, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NPUpdateHelper::typeOfSection(*section(c.name)), c.kind) << c.name;
    EXPECT_EQ(NPUpdateHelper::isZipPackageWithSection(*section(c.name)), c.zip) << c.name;
  }
}

TEST_F(SectionKinds, DownloadAndDeploymentPaths) {
  const std::string temp = SearchPaths::temporaryDirectory();
  const std::string corvane = SearchPaths::applicationSupportDirectory() + "/Corvane";
  // Only a module package carries its full section name into the download file; the others use a
  // fixed name whatever the version. Deployment drops the version and keeps the case, so
  // Mac_Module_backUP_1.4.2 goes to backUP.plexoplugin and another version of it would land in the
  // same place.
  struct Case {
    const char* name;
    std::optional<std::string> download;
    std::optional<std::string> deployment;
  } cases[] = {
      {"Mac_Installer_Taven_2.0", temp + "/norvale-plexo-installer-latest.zip",
       foundation::Bundle::mainBundle()->bundlePath()},
      {"Mac_Application_3.1", temp + "/norvale-plexo-app.zip",
       SearchPaths::applicationsDirectory() + "/Corvane.app"},
      {"Mac_Module_Backup_1.4.2", temp + "/norvale-plexo-Mac_Module_Backup_1.4.2.zip",
       corvane + "/PlugIns/Backup.plexoplugin"},
      {"Mac_Module_backUP_1.4.2", temp + "/norvale-plexo-Mac_Module_backUP_1.4.2.zip",
       corvane + "/PlugIns/backUP.plexoplugin"},
      {"Device_XML", temp + "/norvale-plexo-devices.xml", corvane + "/Devices/devices.data"},
      {"Device_Icon", temp + "/norvale-plexo-device-icons.zip", corvane + "/Devices/Icons"},
      {"Smart_Cards", temp + "/norvale-plexo-smart-cards.json",
       corvane + "/SmartCards/SmartCards.json"},
      {"Notification_Cards", temp + "/norvale-plexo-notifications.json",
       corvane + "/Notifications/Notifications.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helper->downloadPathForSection(*section(c.name)), c.download) << c.name;
    EXPECT_EQ(helper->deploymentPathForSection(*section(c.name)), c.deployment) << c.name;
  }
}

// Kinds without a place give no path from either call, but only the deployment call reports it.
TEST_F(SectionKinds, KindsWithoutPlacesLogOnlyForDeployment) {
  for (const char* name :
       {"Mac_Installer_Taven", "Mac_Application", "Mac_Module_Backup", "Other"}) {
    foundation::ScopedLogCapture log;
    EXPECT_EQ(helper->downloadPathForSection(*section(name)), std::nullopt);
    // Has to be checked before the deployment call, which writes into the same capture.
    EXPECT_TRUE(log.messages().empty()) << name;
    EXPECT_EQ(helper->deploymentPathForSection(*section(name)), std::nullopt);
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u) << name;
    // The message holds the kind as a number. Taking it from typeOfSection keeps the test
    // independent of the order of the enum.
    long kind = NPUpdateHelper::typeOfSection(*section(name));
    EXPECT_EQ(messages[0],
              "NPUpdateHelper::deploymentPathForSection: deployment path unavailable "
              "for section type " +
                  std::to_string(kind));
  }
}

// Asking for the path also creates the folder, which SetUp leaves absent.
TEST_F(SectionKinds, PluginDirectoryIsCreatedWithItsParents) {
  const std::string dir = helper->pluginDirectory();
  EXPECT_EQ(dir, SearchPaths::applicationSupportDirectory() + "/Corvane/PlugIns");
  // Starts as false, so a true result must have been set by the call.
  bool isDir = false;
  EXPECT_TRUE(foundation::FileManager::defaultManager().fileExistsAtPath(dir, &isDir));
  EXPECT_TRUE(isDir);
}

// Takes one module through three states: nothing there, a plain folder, a real bundle. The version
// and the first-installation answer depend on a readable bundle, while the relaunch answer turns
// true as soon as anything exists at the deployment path.
TEST_F(SectionKinds, InstalledVersions) {
  auto module = section("Mac_Module_Backup_1.4.2");
  EXPECT_EQ(helper->currentVersionOfPlugin(*module), std::nullopt);
  EXPECT_TRUE(helper->isFirstInstallation(*module));
  EXPECT_FALSE(helper->isSectionUpdatedRequireRelaunch(*module));

  // A folder that is no bundle: something exists, but no version and still a first installation.
  const std::string where = *helper->deploymentPathForSection(*module);
  foundation::FileManager::defaultManager().createDirectoryAtPath(where, true);
  EXPECT_EQ(helper->currentVersionOfPlugin(*module), std::nullopt);
  EXPECT_TRUE(helper->isFirstInstallation(*module));
  EXPECT_TRUE(helper->isSectionUpdatedRequireRelaunch(*module));

  makeBundle(where, "1.4.0");
  // The answer is the installed 1.4.0, not the 1.4.2 in the section name.
  EXPECT_EQ(helper->currentVersionOfPlugin(*module), "1.4.0");
  EXPECT_FALSE(helper->isFirstInstallation(*module));

  // An application package asks for a relaunch although this test has installed none.
  EXPECT_TRUE(helper->isSectionUpdatedRequireRelaunch(*section("Mac_Application_3.1")));
  EXPECT_FALSE(helper->isSectionUpdatedRequireRelaunch(*section("Device_XML")));
  // The feature name is the module part in lower case. With a version appended the section is a
  // package and has no feature name.
  EXPECT_EQ(helper->featureNameWithPlugin(*section("Mac_Module_BackUp")), "backup");
  EXPECT_EQ(helper->featureNameWithPlugin(*section("Mac_Module_BackUp_1.0")), std::nullopt);
}

TEST_F(SectionKinds, DataFileVersionsComeFromTheHistoryOnly) {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string cards = *helper->deploymentPathForSection(*section("Smart_Cards"));
  // The parent folder has to exist before the file can be written into it.
  fm.createDirectoryAtPath(foundation::path::deletingLastComponent(cards), true);
  fm.writeAtomically(cards, std::string("{}"));
  // The file is in place, yet without a history entry its version is unknown.
  EXPECT_EQ(helper->currentVersionOfSmartCard(), std::nullopt);

  ASSERT_TRUE(helper->recordHistoryVersion("Smart_Cards", "2.1"));
  ASSERT_TRUE(helper->recordHistoryVersion("Device_XML", "7"));
  // The engine that recorded the version returns it at once, without being created anew.
  EXPECT_EQ(helper->currentVersionOfSmartCard(), "2.1");
  EXPECT_EQ(helper->currentVersionOfDevicesXML(), "7");
  // Entries are kept per section name, so the one for Device_XML does not answer for the icons.
  EXPECT_EQ(helper->currentVersionOfDeviceIcons(), std::nullopt);
  EXPECT_EQ(helper->currentVersionOfNotification(), std::nullopt);
}

}  // namespace
