// Engine creation: the manifest address, the update history file and the digest setting.
#include <gtest/gtest.h>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"

namespace {

using foundation::UserDefaults;

// Drives the engine's start-up choices from user defaults, a temporary main bundle and files on
// disk, and compares both the results and the log lines. SetUp gives each test the same start: no
// test path, no digest setting, a main bundle with a valid address and no support folder. A test
// then changes one source through setBundleURL or testConfig before it resolves, creates or
// reloads. The main bundle path is set through a static call, so it outlives the test and has to
// be set again for the next one.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(NPTestConfigsFilePathKey);
    defaults->removeObjectForKey(NPMD5VerificationDisabledKey);
    setBundleURL("http://updates.example.com/update_mac.ini");
    foundation::FileManager::defaultManager().removeItemAtPath(NPUpdateHelper::supportFolder());
  }
  // A test path left behind would steer later address lookups to a file of this test. The digest
  // setting is cleared in SetUp only.
  void TearDown() override { defaults->removeObjectForKey(NPTestConfigsFilePathKey); }

  // A main bundle whose information holds the given "AppUpdateURL" (none when absent).
  void setBundleURL(std::optional<std::string> url) {
    std::string bundle = testsupport::makeTempDir("bundle") + "/Corvane Installer.app";
    foundation::Dictionary info{{"CFBundleIdentifier", NPInstallerBundleIdentifier},
                                {"CFBundleVersion", "1.0.0"}};
    // With no address given the key is left out altogether, which is a different case from a key
    // holding text that is no URL.
    if (url) info.set(NPAppUpdateURLKey, *url);
    foundation::FileManager::defaultManager().createDirectoryAtPath(bundle + "/Contents", true);
    // ASSERT_TRUE needs a function returning void. On failure it leaves setBundleURL only, before
    // the main bundle is switched, and the calling test goes on.
    ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(info),
                                                    bundle + "/Contents/Info.plist"));
    // Comes last, so the information is complete on disk before anything looks it up through the
    // main bundle.
    foundation::Bundle::setMainBundlePath(bundle);
  }

  // Writes the file and points the setting at it in one step. The path is returned because the
  // expected log lines contain it.
  std::string testConfig(const std::string& json) {
    std::string path = testsupport::writeFile(testsupport::makeTempDir("cfg") + "/test.json", json);
    defaults->setObject(NPTestConfigsFilePathKey, path);
    return path;
  }

  // Gives an absent address a printable form, so a mismatch shows as text and an empty optional is
  // not dereferenced.
  static std::string urlText(const std::optional<foundation::URL>& u) {
    return u ? u->absoluteString() : "(absent)";
  }

  std::shared_ptr<UserDefaults> defaults;
};

// The empty log matters as much as the address: having no test path is the normal case and must
// not be reported.
TEST_F(Configuration, BundleURLWhenNoTestConfiguration) {
  foundation::ScopedLogCapture log;
  EXPECT_EQ(urlText(NPUpdateHelper::resolveUpdateURL()),
            "http://updates.example.com/update_mac.ini");
  EXPECT_TRUE(log.messages().empty());
}

// A test file that cannot be used falls back to the bundle address and leaves one log line. Text
// that is not JSON is reported as an invalid file. JSON that parses but yields no usable address,
// a list at the root included, is reported as an invalid address.
TEST_F(Configuration, TestConfigurationCases) {
  struct Case {
    const char* what;
    std::string json;
    std::string expectedURL;
    std::string expectedLog;  // with %@ for the path; empty for none
  } cases[] = {
      {"valid", R"({"ApplicationUpdate": "http://127.0.0.1:9/t.ini", "x": 1})",
       "http://127.0.0.1:9/t.ini", ""},
      {"invalid JSON", "{nope", "http://updates.example.com/update_mac.ini",
       "NPUpdateHelper invalid test configs file at %@"},
      {"member missing", R"({"Other": "http://a/b"})", "http://updates.example.com/update_mac.ini",
       "NPUpdateHelper invalid app update url in JSON file at %@"},
      {"member not a URL", R"({"ApplicationUpdate": "not a url"})",
       "http://updates.example.com/update_mac.ini",
       "NPUpdateHelper invalid app update url in JSON file at %@"},
      {"member not text", R"({"ApplicationUpdate": 12})",
       "http://updates.example.com/update_mac.ini",
       "NPUpdateHelper invalid app update url in JSON file at %@"},
      {"root is a list", R"(["http://a/b"])", "http://updates.example.com/update_mac.ini",
       "NPUpdateHelper invalid app update url in JSON file at %@"},
  };
  for (const auto& c : cases) {
    std::string path = testConfig(c.json);
    // A new capture for each case, so lines from the case before do not count.
    foundation::ScopedLogCapture log;
    EXPECT_EQ(urlText(NPUpdateHelper::resolveUpdateURL()), c.expectedURL) << c.what;
    std::vector<std::string> expected;
    // The list stays empty for the valid case, so the comparison below also fails on an unexpected
    // message.
    if (!c.expectedLog.empty()) expected.push_back(foundation::format(c.expectedLog.c_str(), path));
    EXPECT_EQ(log.messages(), expected) << c.what;
  }
}

// A folder at the test path is passed over without a log line, unlike a file with bad content.
TEST_F(Configuration, FolderAtTestPathAndTildeExpansion) {
  std::string dir = testsupport::makeTempDir("cfgdir");
  defaults->setObject(NPTestConfigsFilePathKey, dir);
  {
    foundation::ScopedLogCapture log;
    EXPECT_EQ(urlText(NPUpdateHelper::resolveUpdateURL()),
              "http://updates.example.com/update_mac.ini");
    EXPECT_TRUE(log.messages().empty());
  }
  testsupport::writeFile(foundation::SearchPaths::homeDirectory() + "/cfg.json",
                         R"({"ApplicationUpdate": "https://127.0.0.1/home.ini"})");
  // Stored with its tilde, so the lookup has to expand it to reach the file just written in the
  // home directory.
  defaults->setObject(NPTestConfigsFilePathKey, "~/cfg.json");
  EXPECT_EQ(urlText(NPUpdateHelper::resolveUpdateURL()), "https://127.0.0.1/home.ini");
}

TEST_F(Configuration, MissingBundleURLLeavesTheEngineWithoutAddress) {
  setBundleURL(std::nullopt);
  foundation::ScopedLogCapture log;
  // Both calls run inside one capture, yet together they may leave only one message.
  auto helper = NPUpdateHelper::initWithUpdateURL(NPUpdateHelper::resolveUpdateURL());
  EXPECT_EQ(helper->updateURL(), std::nullopt);
  // The two blanks after "url" are right: the missing address is put in as empty text between
  // them.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"NPUpdateHelper: invalid update url  in user defaults"});
  EXPECT_EQ(helper->queue().label(), "NPUpdateHelper");
}

TEST_F(Configuration, ReloadKeepsTheCurrentAddressWhenNothingParses) {
  // Without an address the engine looks one up itself, so it starts with the one from the bundle.
  auto helper = NPUpdateHelper::initWithUpdateURL(std::nullopt);
  EXPECT_EQ(urlText(helper->updateURL()), "http://updates.example.com/update_mac.ini");
  testConfig(R"({"ApplicationUpdate": "http://127.0.0.1:1/new.ini"})");
  helper->reloadUpdateUrl();
  EXPECT_EQ(urlText(helper->updateURL()), "http://127.0.0.1:1/new.ini");
  // The test file wins over the bundle while its path is set, so it must go before the bad bundle
  // address can be reached.
  defaults->removeObjectForKey(NPTestConfigsFilePathKey);
  setBundleURL("has blanks in it");
  foundation::ScopedLogCapture log;
  helper->reloadUpdateUrl();
  // A failed reload leaves the address from the earlier reload in place and does not clear it.
  EXPECT_EQ(urlText(helper->updateURL()), "http://127.0.0.1:1/new.ini");
  auto messages = log.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "NPUpdateHelper::reloadUpdateUrl");
  EXPECT_EQ(messages[1], "NPUpdateHelper: invalid update url has blanks in it in user defaults");
}

TEST_F(Configuration, HistoryFileCases) {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string path = NPUpdateHelper::historyPath();
  EXPECT_EQ(path, foundation::SearchPaths::applicationSupportDirectory() +
                      "/Corvane/UpdateHistory.plist");
  auto url = foundation::URL::URLWithString("http://127.0.0.1/u.ini");

  struct Case {
    const char* what;
    std::optional<std::string> content;  // absent: no file
    // Only text values are kept. In the dictionary case Bytes is an integer and drops out without
    // a log line, which leaves Device_XML with "3".
    NPUpdateHelper::History expected;
    bool logs;
  } cases[] = {
      {"missing", std::nullopt, {}, false},
      {"dictionary",
       R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
       R"(<key>Device_XML</key><string>3</string><key>Bytes</key><integer>5</integer>)"
       R"(</dict></plist>)",
       {{"Device_XML", "3"}},
       false},
      {"root is a list",
       R"(<?xml version="1.0"?><plist version="1.0"><array><string>a</string></array></plist>)",
       {},
       true},
      {"garbage", "\x01\x02 garbage <plist", {}, true},
      {"empty file", "", {}, true},
  };
  for (const auto& c : cases) {
    // Each case starts without a file. Otherwise one written by an earlier case could be read
    // where none is expected.
    fm.removeItemAtPath(path);
    if (c.content) testsupport::writeFile(path, *c.content);
    foundation::ScopedLogCapture log;
    // The engine reads the file while it is being created, so the capture must already be open.
    auto helper = NPUpdateHelper::initWithUpdateURL(url);
    EXPECT_EQ(helper->history(), c.expected) << c.what;
    EXPECT_EQ(helper->archive(), path);
    EXPECT_EQ(!log.messages().empty(), c.logs) << c.what;
  }

  // Written whole and read back by the next engine.
  fm.removeItemAtPath(path);
  auto helper = NPUpdateHelper::initWithUpdateURL(url);
  ASSERT_TRUE(helper->recordHistoryVersion("Device_XML", "1.2"));
  ASSERT_TRUE(helper->recordHistoryVersion("Smart_Cards", "4"));
  // The same key again: 1.3 replaces 1.2 and Smart_Cards stays, so two entries remain.
  ASSERT_TRUE(helper->recordHistoryVersion("Device_XML", "1.3"));
  NPUpdateHelper::History expected{{"Device_XML", "1.3"}, {"Smart_Cards", "4"}};
  EXPECT_EQ(NPUpdateHelper::initWithUpdateURL(url)->history(), expected);
}

// The setting disables the check, so its sense is reversed: absent or false means verify. One
// engine gives a new answer after each change, so the value is not fixed at creation.
TEST_F(Configuration, DigestSetting) {
  auto helper = NPUpdateHelper::initWithUpdateURL(std::nullopt);
  EXPECT_TRUE(helper->shouldVerifyMD5());
  defaults->setBool(NPMD5VerificationDisabledKey, true);
  EXPECT_FALSE(helper->shouldVerifyMD5());
  defaults->setBool(NPMD5VerificationDisabledKey, false);
  EXPECT_TRUE(helper->shouldVerifyMD5());
}

TEST_F(Configuration, SharedInstanceIsCreatedOnceAcrossThreads) {
  // Sized before the threads start, so each thread writes to its own slot and the vector never
  // moves its storage.
  std::vector<std::shared_ptr<NPUpdateHelper>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { seen[i] = NPUpdateHelper::sharedInstance(); });
  for (auto& t : threads) t.join();
  for (const auto& h : seen) EXPECT_EQ(h, seen[0]);
  // Eight null pointers would pass the comparison above, so one is checked for being set.
  EXPECT_TRUE(seen[0]);
}

}  // namespace
