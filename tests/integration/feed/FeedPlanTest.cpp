// corvane-feed plan: the installer's checks run on a publisher's manifest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Sandbox.h"

namespace {

const char* kManifest =
    "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.1.0\n"
    "[Mac_Installer_Taven_1.1.0]\nOSSupport=10.15;11.0\nURL=http://h/i.zip\nMD5=x\n"
    "[Mac_Application]\nLatestVersion_10.14=Mac_Application_3.1.0.12\n"
    "[Mac_Application_3.1.0.12]\nURL=http://h/a.zip\n"
    "[Device_XML]\nLatestVersion=2\nURL=http://h/d.xml\n"
    "[Device_Icon]\nLatestVersion=2\nURL=http://h/i.zip\n"
    "[Smart_Cards]\nLatestVersion=1\nURL=http://h/s.json\n"
    "[Notification_Cards]\nLatestVersion=1\nURL=http://h/n.json\n";

// Joins standard error to the output, so a failed check can print the tool's messages too.
// Arguments go through the shell as they are, so callers quote their own paths.
std::string plan(const std::string& args, int* status) {
  std::string out;
  *status = testsupport::run("'" CORVANE_FEED_PATH "' plan " + args + " 2>&1", &out);
  return out;
}

TEST(FeedPlan, ListsWhatTheInstallerWouldDo) {
  std::string dir = testsupport::makeTempDir("plan");
  std::string manifest = testsupport::writeFile(dir + "/update_mac.ini", kManifest);
  // The history decides which sections are due: Device_XML is recorded at 2 and published at 2,
  // Smart_Cards is recorded at 0.9 and published at 1, and the other two have no record.
  std::string history = testsupport::writeFile(
      dir + "/history.plist",
      R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Device_XML</key><string>2</string>)"
      R"(<key>Smart_Cards</key><string>0.9</string></dict></plist>)");
  // The test environment has to set these three variables, since a std::string can't be built from
  // a null pointer. The expected paths are derived from them, as the tool inherits the same
  // environment.
  std::string apps = std::getenv("CORVANE_APPLICATIONS_DIR");
  std::string tmp = std::string(std::getenv("TMPDIR"));
  std::string support = std::string(std::getenv("XDG_DATA_HOME")) + "/Corvane";
  uid_t uid = getuid();
  // The download folder is per user: with TMPDIR=/tmp and user id 1000 it is /tmp/corvane-1000.
  std::string temp = tmp + "/corvane-" + std::to_string(uid);

  int status = -1;
  std::string out = plan("--manifest '" + manifest +
                             "' --os 10.15.7 --installer-version 1.0.0 --history '" + history + "'",
                         &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("installer Mac_Installer_Taven_1.1.0 kind=2"), std::string::npos) << out;
  // The manifest has a line for 10.14 only, and it is expected to serve the newer 10.15.7 as well.
  EXPECT_NE(out.find("update Mac_Application_3.1.0.12 kind=4 download=" + temp +
                     "/norvale-plexo-app.zip deploy=" + apps + "/Corvane.app\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("update Device_XML"), std::string::npos) << out;  // recorded at 2
  EXPECT_NE(out.find("update Device_Icon kind=8"), std::string::npos) << out;
  EXPECT_NE(out.find("update Smart_Cards kind=9"), std::string::npos) << out;
  EXPECT_NE(out.find("update Notification_Cards kind=10 download=" + temp +
                     "/norvale-plexo-notifications.json deploy=" + support +
                     "/Notifications/Notifications.json"),
            std::string::npos)
      << out;
  // The four sections are the application, Device_Icon, Smart_Cards and Notification_Cards.
  // Device_XML is up to date, and the installer's own update is counted apart.
  EXPECT_NE(out.find("summary: system 10.15, installer 1.0.0: installer update offered, it runs "
                     "first; 4 section(s)"),
            std::string::npos)
      << out;

  // Another system and build: no installer update (11.0 is listed, but 1.0.1 has no line).
  out = plan("--manifest '" + manifest + "' --os 11.0 --installer-version 1.0.1 --history '" +
                 history + "'",
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("installer none\n"), std::string::npos) << out;
}

TEST(FeedPlan, ShowsTheEnginesErrorsOnStandardError) {
  std::string dir = testsupport::makeTempDir("plan-errors");
  // No "Device_Icon" section, and an application URL that is no URL.
  std::string manifest = testsupport::writeFile(
      dir + "/update_mac.ini",
      "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n"
      "[Mac_Application_3.2]\nURL=http://exa mple/a.zip\n[Device_XML]\nLatestVersion=1\n");
  std::string err, out;
  int status = testsupport::run(
      "'" CORVANE_FEED_PATH "' plan --manifest '" + manifest + "' --os 10.15.7 2>'" + dir + "/err'",
      &out);
  err = testsupport::readFile(dir + "/err");
  EXPECT_EQ(status, 1) << "an installer run would fail on that URL";
  EXPECT_NE(err.find("error: NPUpdateHelper::checkDeviceXMLAndIconUpdate: failed to get section "
                     "with name Device_Icon\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("error: the installer would fail (code 5): The section Mac_Application_3.2 "
                     "has an unusable download URL: http://exa mple/a.zip\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find("error:"), std::string::npos) << "standard output keeps the plan only";
  EXPECT_NE(out.find("update Mac_Application_3.2"), std::string::npos) << out;
}

// plan judges what it lists with the run's own rules, and says when the system is not served.
TEST(FeedPlan, JudgesSectionsAndSystemsAsTheRunDoes) {
  const std::string dir = testsupport::makeTempDir("plan-judge");
  const std::string app =
      "[Mac_Application]\nLatestVersion_5.10=Mac_Application_3.2\n"
      "[Mac_Application_3.2]\nURL=http://h/a.zip\n";
  struct Case {
    const char* what;
    std::string manifest;
    int status;
    std::vector<std::string> said;  // on standard output or error
  } cases[] = {
      {"a kernel above the system listed",
       app,
       0,
       {"update Mac_Application_3.2 kind=4", "summary: system 6.5,"}},
      {"a feed for 10.15 only",
       "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n"
       "[Mac_Application_3.2]\nURL=http://h/a.zip\n[Smart_Cards]\nURL=http://h/s.json\n",
       0,
       {"warning: the application index offers no application for system 6.5\n",
        "0 section(s) to install (nothing is installed here: the installer shows its notice"}},
      {"another scheme",
       app + "[Smart_Cards]\nURL=ftp://h/s.json\n",
       1,
       {"error: the installer would fail (code 5): The section Smart_Cards has an unusable "
        "download URL: ftp://h/s.json\n"}},
      {"no URL",
       app + "[Smart_Cards]\nLatestVersion=1\n",
       1,
       {"error: the installer would fail (code 5): The section Smart_Cards has no download URL\n"}},
      {"a module that climbs",
       app + "[Mac_Module_../../../../evil_1.0]\nURL=http://h/m.zip\n",
       1,
       {"deploy=-",
        "error: the installer would fail (code 5): The section "
        "Mac_Module_../../../../evil_1.0 names the module \"../../../../evil\""}},
      {"a module without a name",
       app + "[Mac_Module__1.0]\nURL=http://h/m.zip\n",
       1,
       {"names the module \"\""}},
  };
  for (const auto& c : cases) {
    const std::string manifest = testsupport::writeFile(dir + "/update_mac.ini", c.manifest);
    int status = -1;
    const std::string out = plan("--manifest '" + manifest + "' --os 6.5.0", &status);
    EXPECT_EQ(status, c.status) << c.what << ": " << out;
    for (const auto& text : c.said)
      EXPECT_NE(out.find(text), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find("PlugIns/.."), std::string::npos) << c.what << ": " << out;
  }
}

// Status 1 stands for a manifest that can't be read or has nothing in it, status 2 for a wrong
// command line: no manifest given, or an unknown option.
TEST(FeedPlan, RejectsUnusableInput) {
  std::string dir = testsupport::makeTempDir("plan-bad");
  int status = -1;
  plan("--manifest '" + testsupport::writeFile(dir + "/empty.ini", "") + "'", &status);
  EXPECT_EQ(status, 1);
  // Port 1 on the local machine is expected to have no listener, so the download fails without any
  // outside network.
  plan("--manifest http://127.0.0.1:1/update_mac.ini", &status);
  EXPECT_EQ(status, 1);
  plan("--os 10.15", &status);
  EXPECT_EQ(status, 2);
  plan("--manifest x --colour blue", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
