// The update checks as tables: installer, application, data files, supported systems.
#include "App/Model/NPRollout.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/engine/EngineFixture.h"

namespace {

using enginetest::EngineTest;

// Turns a missing section into text, so a table can expect "nothing offered" as a plain string and
// a failed comparison prints both names instead of pointers.
std::string nameOf(const std::shared_ptr<NPINISection>& s) {
  return s ? s->name() : "(absent)";
}

// One row of the installer table. The text in what also becomes the test's name through caseName,
// and gtest wants those names unique within the suite, so two rows must not share it.
struct InstallerCase {
  const char* what;
  std::string installerVersion;
  foundation::OperatingSystemVersion os;
  std::string manifest;
  std::string expected;
};

class InstallerCheck : public EngineTest, public ::testing::WithParamInterface<InstallerCase> {};

// The row's version replaces the 1.0.0 main bundle that SetUp installed, and its system replaces
// the default one. Both are in place before the engine is built and asked; TearDown takes the
// system override away again.
TEST_P(InstallerCheck, Table) {
  const auto& c = GetParam();
  setInstallerVersion(c.installerVersion);
  foundation::ProcessInfo::setOperatingSystemVersionOverride(c.os);
  EXPECT_EQ(nameOf(engineWithManifest(c.manifest)->checkInstallerUpdate()), c.expected);
}

// Deliberately has no OSSupport line and ends with a newline. A row that appends "OSSupport=..."
// therefore adds it to this package section, which is the last one open. Put another section after
// kPackage and the added line would belong to that one.
const std::string kPackage = "[Mac_Installer_Taven_1.2.0]\nURL=http://h/i.zip\nMD5=x\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerCheck,
    ::testing::Values(
        InstallerCase{"offered for this build",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=All\n",
                      "Mac_Installer_Taven_1.2.0"},
        InstallerCase{"build without a line",
                      "1.0.1",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=All\n",
                      "(absent)"},
        InstallerCase{"Debug wins over the version key",
                      "1.0.1",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.1=Nope\nDebug=Mac_Installer_Taven_1.2.0\n" +
                          kPackage + "OSSupport=All\n",
                      "Mac_Installer_Taven_1.2.0"},
        InstallerCase{"lower-case debug is no Debug key",
                      "1.0.1",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\ndebug=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=All\n",
                      "(absent)"},
        InstallerCase{"Debug still needs a newer version",
                      "1.2.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\nDebug=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=All\n",
                      "(absent)"},
        InstallerCase{"listed system",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=10.14;10.15\n",
                      "Mac_Installer_Taven_1.2.0"},
        InstallerCase{"blank after the semicolon",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=10.14; 10.15\n",
                      "(absent)"},
        InstallerCase{"all in lower case",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage +
                          "OSSupport=all\n",
                      "(absent)"},
        InstallerCase{"no OSSupport",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage,
                      "(absent)"},
        InstallerCase{"package section missing",
                      "1.0.0",
                      {10, 15, 7},
                      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_9\n",
                      "(absent)"},
        InstallerCase{"no index", "1.0.0", {10, 15, 7}, kPackage + "OSSupport=All\n", "(absent)"}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

// The section is found and newer, so the check gets as far as the system test and fails there. The
// texts are compared word for word, odd spelling included. System 10.15.7 is logged with two
// parts, and the absent list is printed as (null).
TEST_F(EngineTest, MissingOSSupportLogsTwoLines) {
  auto engine =
      engineWithManifest("[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.2.0\n" + kPackage);
  // Capturing starts after the engine is built, so the expected list holds the messages of the
  // check alone.
  foundation::ScopedLogCapture log;
  EXPECT_EQ(engine->checkInstallerUpdate(), nullptr);
  EXPECT_EQ(
      log.messages(),
      (std::vector<std::string>{
          "NPUpdateHelper: OS support not found in Mac_Installer_Taven_1.2.0",
          "NPUpdateHelper: os support not matched, system version:10.15, os supoort:(null),"}));
}

// One row of the application table. The installed field has three states: absent means no bundle
// at all, an empty string means a bundle without CFBundleVersion, and other text is the version
// written to the bundle.
struct AppCase {
  const char* what;
  foundation::OperatingSystemVersion os;
  std::string index;                     // items of [Mac_Application]
  std::optional<std::string> installed;  // version of the installed bundle; absent: none
  std::string expected;
};

class AppCheck : public EngineTest, public ::testing::WithParamInterface<AppCase> {};

TEST_P(AppCheck, Table) {
  const auto& c = GetParam();
  foundation::ProcessInfo::setOperatingSystemVersionOverride(c.os);
  const std::string app = NPUpdateHelper::applicationBundlePath();
  // The rows share one application path. A bundle left there by an earlier row would count as
  // installed and could hide an offer from rows that expect nothing to be installed.
  foundation::FileManager::defaultManager().removeItemAtPath(app);
  if (c.installed) {
    foundation::Dictionary info{{"CFBundleIdentifier", "com.norvale.corvane"}};
    // An empty version leaves the key out of the property list altogether, which is a different
    // case from writing an empty value.
    if (!c.installed->empty()) info.set("CFBundleVersion", *c.installed);
    enginetest::makeBundle(app, info);
  }
  // The index text comes first and must end with a newline, or the next section header would run
  // into its last item. The version sections are empty because their names carry all this check
  // needs. There is no section for version 9, which the last row relies on.
  std::string manifest = "[Mac_Application]\n" + c.index +
                         "[Mac_Application_3.1]\n[Mac_Application_3.2]\n[Mac_Application_3.0]\n"
                         "[Mac_Application_2.9]\n[Mac_Application_2.8]\n";
  EXPECT_EQ(nameOf(engineWithManifest(manifest)->checkAppUpdate()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppCheck,
    ::testing::Values(
        AppCase{"exact system key, not installed",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.2\n",
                std::nullopt,
                "Mac_Application_3.2"},
        AppCase{"installed older",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.2\n",
                "3.1",
                "Mac_Application_3.2"},
        AppCase{"installed at the offered version",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.2\n",
                "3.2",
                "(absent)"},
        AppCase{"installed newer",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.1\n",
                "3.2",
                "(absent)"},
        AppCase{"installed without a version counts as current",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.2\n",
                "",
                "(absent)"},
        AppCase{"Debug wins",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_3.2\nDebug=Mac_Application_3.0\n",
                std::nullopt,
                "Mac_Application_3.0"},
        AppCase{
            "nearest lower system",
            {10, 15, 7},
            "LatestVersion_10.13=Mac_Application_2.9\nLatestVersion_10.14=Mac_Application_3.1\n",
            std::nullopt,
            "Mac_Application_3.1"},
        AppCase{"10.9 reads above 10.13 on 11.0",
                {11, 0, 1},
                "LatestVersion_10.13=Mac_Application_3.1\nLatestVersion_10.9=Mac_Application_2.8\n",
                std::nullopt,
                "Mac_Application_2.8"},
        AppCase{"only a higher system",
                {10, 15, 7},
                "LatestVersion_11.0=Mac_Application_3.2\n",
                std::nullopt,
                "(absent)"},
        AppCase{"equal numbers keep the first",
                {10, 15, 7},
                "LatestVersion_10.10=Mac_Application_3.0\nLatestVersion_10.1=Mac_Application_2.9\n",
                std::nullopt,
                "Mac_Application_3.0"},
        AppCase{"the floor itself is never chosen",
                {10, 15, 7},
                "LatestVersion_0.0=Mac_Application_3.0\n",
                std::nullopt,
                "(absent)"},
        // A Linux kernel's version: the search starts at 0.0, so 10.0 and 5.10 serve too.
        AppCase{"10.0 serves a later system",
                {10, 15, 7},
                "LatestVersion_10.0=Mac_Application_3.0\n",
                std::nullopt,
                "Mac_Application_3.0"},
        AppCase{"a kernel below 10 finds a lower one",
                {6, 5, 0},
                "LatestVersion_5.10=Mac_Application_3.1\nLatestVersion_5.4=Mac_Application_3.0\n",
                std::nullopt,
                "Mac_Application_3.0"},
        AppCase{"a kernel finds nothing in a feed for 10.15 only",
                {6, 5, 0},
                "LatestVersion_10.15=Mac_Application_3.1\n",
                std::nullopt,
                "(absent)"},
        // Strictly lower: 10.150 reads as the same number as the system's 10.15.
        AppCase{
            "another spelling of the system's own number is not lower",
            {10, 15, 7},
            "LatestVersion_10.150=Mac_Application_3.2\nLatestVersion_10.14=Mac_Application_3.1\n",
            std::nullopt,
            "Mac_Application_3.1"},
        AppCase{"named section missing",
                {10, 15, 7},
                "LatestVersion_10.15=Mac_Application_9\n",
                std::nullopt,
                "(absent)"}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

// Whether the feed serves this system, and whether the installer therefore stops at the
// OS-support notice (only when nothing is installed yet).
TEST_F(EngineTest, SystemNotServedOnlyWhenNothingIsInstalled) {
  struct Case {
    const char* what;
    foundation::OperatingSystemVersion os;
    std::string manifest;
    bool installed;
    bool offered, notServed;
  } cases[] = {
      {"a kernel above the one listed",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_5.10=Mac_Application_3.1\n[Mac_Application_3.1]\n",
       false,
       true,
       false},
      {"a feed for 10.15 only",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1\n[Mac_Application_3.1]\n",
       false,
       false,
       true},
      {"the same with the application installed",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1\n[Mac_Application_3.1]\n",
       true,
       false,
       false},
      {"the named section is missing",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_5.10=Mac_Application_3.1\n",
       false,
       false,
       true},
      {"a minimum above the system",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_5.10=Mac_Application_3.1\n[Mac_Application_3.1]\n"
       "[MiniOSVersion]\nVersion=6.6.0\n",
       false,
       false,
       true},
      {"Debug serves every system",
       {6, 5, 0},
       "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1\nDebug=Mac_Application_3.1\n"
       "[Mac_Application_3.1]\n",
       false,
       true,
       false},
      {"no application index: data files only",
       {6, 5, 0},
       "[Smart_Cards]\nURL=http://h/s\n",
       false,
       true,
       false},
  };
  for (const auto& c : cases) {
    foundation::ProcessInfo::setOperatingSystemVersionOverride(c.os);
    const std::string app = NPUpdateHelper::applicationBundlePath();
    foundation::FileManager::defaultManager().removeItemAtPath(app);
    if (c.installed)
      enginetest::makeBundle(app,
                             foundation::Dictionary{{"CFBundleIdentifier", "com.norvale.corvane"},
                                                    {"CFBundleVersion", "3.0"}});
    auto engine = engineWithManifest(c.manifest);
    EXPECT_EQ(engine->offersApplicationForSystem(), c.offered) << c.what;
    EXPECT_EQ(engine->isSystemNotServed(), c.notServed) << c.what;
  }
  foundation::FileManager::defaultManager().removeItemAtPath(
      NPUpdateHelper::applicationBundlePath());
}

// The rollout window in the engine's lists: an installed application's update waits for the
// installation's day; a first installation and the data files never recorded do not.
TEST_F(EngineTest, RolloutHoldsBackUntilTheInstallationsDay) {
  foundation::ProcessInfo::setOperatingSystemVersionOverride(
      foundation::OperatingSystemVersion{6, 5, 0});
  const std::string manifest =
      "[Mac_Application]\nLatestVersion_6.5=Mac_Application_3.2\n"
      "[Mac_Application_3.2]\nURL=http://h/a.zip\nRolloutStart=2027-01-10\nRolloutDays=7\n"
      "[Smart_Cards]\nURL=http://h/s.json\nLatestVersion=2\nRolloutStart=2027-01-10\n"
      "RolloutDays=7\n";
  const double start = 1799539200, day = 86400;  // 2027-01-10T00:00:00Z
  struct Case {
    const char* id;  // days of Mac_Application_3.2 in a 7-day window: D 1, B 5
    double now;
    bool installed;
    std::string expected;
  } cases[] = {
      {"D", start, true, "Mac_Application_3.2;Smart_Cards;"},
      {"B", start, true, "Smart_Cards;"},
      {"B", start + 4 * day - 1, true, "Smart_Cards;"},
      {"B", start + 4 * day, true, "Mac_Application_3.2;Smart_Cards;"},
      {"B", start, false, "Mac_Application_3.2;Smart_Cards;"},
  };
  const std::string app = NPUpdateHelper::applicationBundlePath();
  for (const auto& c : cases) {
    foundation::FileManager::defaultManager().removeItemAtPath(app);
    if (c.installed)
      enginetest::makeBundle(app,
                             foundation::Dictionary{{"CFBundleIdentifier", "com.norvale.corvane"},
                                                    {"CFBundleVersion", "3.1"}});
    NPRollout::setInstallationIdentifierOverride(c.id);
    NPRollout::setClockOverride(foundation::Date{c.now});
    auto engine = engineWithManifest(manifest);
    std::string got;
    for (const auto& section : engine->updateList()) got += section->name() + ";";
    EXPECT_EQ(got, c.expected) << c.id << " at " << c.now << (c.installed ? " installed" : "");
    // A recorded data file is no first installation: it waits like the application.
    engine->setHistory({{"Smart_Cards", "1"}});
    EXPECT_EQ(engine->isHeldBackByRollout(*engine->INI()->sectionWithName("Smart_Cards")),
              NPRollout::dayOfWindow(c.id, "Smart_Cards", 7) > 1 + (c.now - start) / day)
        << c.id;
  }
  NPRollout::setInstallationIdentifierOverride(std::nullopt);
  NPRollout::setClockOverride(std::nullopt);
  foundation::FileManager::defaultManager().removeItemAtPath(app);
}

// Debug names a section that exists but is of the installer kind, for which there is no deployment
// path. The check therefore passes the lookup, logs both names on its way, and gives up at the
// path with two more messages. The order of the four lines is part of the expectation.
TEST_F(EngineTest, AppCheckLogsItsSteps) {
  auto engine =
      engineWithManifest("[Mac_Application]\nDebug=Mac_Installer_Taven\n[Mac_Installer_Taven]\n");
  foundation::ScopedLogCapture log;
  EXPECT_EQ(engine->checkAppUpdate(), nullptr);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "NPUpdateHelper::checkAppUpdate appVersionsSection:Mac_Application",
                                "NPUpdateHelper::checkAppUpdate section for:Mac_Installer_Taven",
                                "NPUpdateHelper::deploymentPathForSection: deployment path "
                                "unavailable for section type 1",
                                "NPUpdateHelper::checkAppUpdate: failed to get deployment path for "
                                "section Mac_Installer_Taven"}));
}

// The history maps a section name to the version last recorded for it. A section without a record
// is due; one with a record is due only if the manifest's LatestVersion is higher. So a recorded
// 1.9.9 against 2.0 is due, while 2.0 or 3 is not. Device_XML has no LatestVersion here, so with
// any record at all it is not due.
TEST_F(EngineTest, DataFileChecks) {
  const std::string manifest =
      "[Device_XML]\nURL=u\n[Smart_Cards]\nLatestVersion=2.0\n[Notification_Cards]\nLatestVersion="
      "1.0\n";
  struct Case {
    const char* what;
    NPUpdateHelper::History history;
    std::string expected;  // names from updateList()
  } cases[] = {
      {"nothing recorded: all present ones are due",
       {},
       "Device_XML;Smart_Cards;Notification_Cards;"},
      {"recorded equal: not due",
       {{"Smart_Cards", "2.0"}, {"Notification_Cards", "1.0"}},
       "Device_XML;"},
      {"recorded older: due",
       {{"Smart_Cards", "1.9.9"}, {"Notification_Cards", "1.0"}, {"Device_XML", "1"}},
       "Smart_Cards;"},
      {"recorded but no LatestVersion: not due",
       {{"Device_XML", "1"}, {"Smart_Cards", "3"}},
       "Notification_Cards;"},
  };
  // SetUp runs once for the whole loop, so each row builds its own engine and sets its own history
  // on it. Joining the names with a semicolon lets one comparison check the members, their order
  // and their number.
  for (const auto& c : cases) {
    auto engine = engineWithManifest(manifest);
    engine->setHistory(c.history);
    std::string got;
    for (const auto& s : engine->updateList()) got += s->name() + ";";
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The data file sections stand in the manifest before the application and in another order than
// the expected one, which shows that the list follows the engine's own order and not the file's.
// Of the two module backups one is listed, 1.2, which is both the higher version and the later
// section. The data files are due because this engine has been given no history.
TEST_F(EngineTest, UpdateListOrder) {
  auto engine = engineWithManifest(
      "[Notification_Cards]\nLatestVersion=1\n[Smart_Cards]\nLatestVersion=1\n[Device_Icon]\n["
      "Device_XML]\n"
      "[Mac_Module_Backup_1.0]\n[Mac_Module_Backup_1.2]\n[Mac_Application]\nDebug=Mac_Application_"
      "3.2\n"
      "[Mac_Application_3.2]\n");
  std::string got;
  for (const auto& s : engine->updateList()) got += s->name() + ";";
  EXPECT_EQ(got,
            "Mac_Application_3.2;Mac_Module_Backup_1.2;Device_XML;Device_Icon;Smart_Cards;"
            "Notification_Cards;");
}

TEST_F(EngineTest, MissingDeviceIconLogsOnce) {
  auto engine = engineWithManifest("[Device_XML]\nLatestVersion=1\n");
  foundation::ScopedLogCapture log;
  auto due = engine->checkDeviceXMLAndIconUpdate();
  // Has to stop the test when it fails, since the next line reads the first element.
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]->name(), "Device_XML");
  // The missing Device_Icon costs one message and does not keep Device_XML from being reported.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"NPUpdateHelper::checkDeviceXMLAndIconUpdate: failed to get "
                                     "section with name Device_Icon"});
  EXPECT_EQ(engine->checkSmartCardsUpdate(), nullptr);  // absent from the manifest: nothing, no log
  // Asking for the one file alone must agree with the combined check above.
  EXPECT_EQ(nameOf(engine->checkDeviceXMLUpdate()), "Device_XML");
}

// MiniOSVersion, when present, is compared with all three parts: 10.15.6 fails against 10.15.7.
// Without it the system must match a listed key or be no lower than the lowest one: with 11.0 and
// 10.14 listed, 10.15.7 passes and 10.13.0 does not. The last row shows that the index is required
// as well, because system 12 would meet a minimum of 1 and the answer is still false.
TEST_F(EngineTest, AppOSSupport) {
  struct Case {
    const char* what;
    foundation::OperatingSystemVersion os;
    std::string manifest;
    bool expected;
  } cases[] = {
      {"MiniOSVersion met",
       {10, 15, 7},
       "[Mac_Application]\n[MiniOSVersion]\nVersion=10.15.7\n",
       true},
      {"MiniOSVersion not met",
       {10, 15, 6},
       "[Mac_Application]\n[MiniOSVersion]\nVersion=10.15.7\n",
       false},
      {"exact three-part key", {10, 15, 7}, "[Mac_Application]\nLatestVersion_10.15.7=x\n", true},
      {"lowest listed version",
       {10, 15, 7},
       "[Mac_Application]\nLatestVersion_11.0=x\nLatestVersion_10.14=y\n",
       true},
      {"all listed are higher",
       {10, 13, 0},
       "[Mac_Application]\nLatestVersion_11.0=x\nLatestVersion_10.14=y\n",
       false},
      {"no keys", {12, 0, 0}, "[Mac_Application]\n", false},
      {"no index", {12, 0, 0}, "[MiniOSVersion]\nVersion=1\n", false},
  };
  for (const auto& c : cases) {
    // Replaces the previous row's system, so no reset is needed between rows; TearDown clears the
    // last one.
    foundation::ProcessInfo::setOperatingSystemVersionOverride(c.os);
    EXPECT_EQ(engineWithManifest(c.manifest)->checkAppOSSupport(), c.expected) << c.what;
  }
}

TEST_F(EngineTest, UpdateCheckCallsBackThenLaunchesWhenNothingIsDue) {
  // A manifest already held: no request is made. Nothing is due, so the application is launched.
  auto engine = engineWithManifest(
      "[Mac_Application]\nLatestVersion_10.15=Mac_Application_1.0\n"
      "[Mac_Application_1.0]\n[Device_XML]\n[Device_Icon]\n");
  // The installed 1.0 equals the offered 1.0, so the application is not due. CFBundleExecutable
  // names a program that makeBundle does not create, so the hand-over has nothing to run, yet it
  // still reaches the terminate handler that the test counts.
  enginetest::makeBundle(NPUpdateHelper::applicationBundlePath(),
                         {{"CFBundleIdentifier", "com.example.none"},
                          {"CFBundleVersion", "1.0"},
                          {"CFBundleExecutable", "missing"}});
  // Neither section has a LatestVersion, so any recorded value is enough to keep both from being
  // due.
  engine->setHistory({{"Device_XML", "1"}, {"Device_Icon", "1"}});
  int callbacks = 0;
  // Starts at -1 so that a callback that never ran cannot be mistaken for one that saw zero
  // terminations.
  int terminationsSeenInCallback = -1;
  engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                               foundation::ErrorPtr error,
                                               const std::optional<foundation::Dictionary>& info) {
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(error, nullptr);
    EXPECT_FALSE(info.has_value());
    terminationsSeenInCallback = terminations;
    ++callbacks;
  });
  // The termination is the last event expected, so once it has been seen the callback count can be
  // checked without further waiting.
  ASSERT_TRUE(enginetest::mainLoop().runUntil([&] { return terminations > 0; }));
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(terminationsSeenInCallback, 0);  // launched after the callback, not before
}

TEST_F(EngineTest, ChecksPassRetrievalErrorsOnAndLaunchNothing) {
  auto engine = engineFor("http://127.0.0.1:1/update_mac.ini");
  // No manifest is set on this engine, so both checks have to retrieve one, and without a URL that
  // fails. The installer callback expects error code 2 for it.
  engine->setUpdateURL(std::nullopt);
  bool installerDone = false, updateDone = false;
  engine->checkInstallerUpdateWithcompletionHandler(
      [&](std::shared_ptr<NPINISection> s, foundation::ErrorPtr e) {
        EXPECT_EQ(s, nullptr);
        // Inside a lambda ASSERT leaves just the lambda. The flag below then stays false, so the
        // wait at the end of the test cannot succeed either.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code(), 2);
        installerDone = true;
      });
  engine->checkUpdateWithcompletionHandler(
      [&](const NPSectionList& list, foundation::ErrorPtr e, const auto&) {
        EXPECT_TRUE(list.empty());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->domain(), "NPUpdateHelperErrorDomain");
        updateDone = true;
      });
  ASSERT_TRUE(enginetest::mainLoop().runUntil([&] { return installerDone && updateDone; }));
  // In the successful case the launch follows the callback. Work still queued after both callbacks
  // gets its turn here, so that a wrongly queued launch would be counted before the check for
  // zero.
  enginetest::mainLoop().drain();
  EXPECT_EQ(terminations, 0);
}

}  // namespace
