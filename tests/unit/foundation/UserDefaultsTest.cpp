// The settings store: round trips through the file, registered defaults, corrupt files, and the
// platform's reading of booleans.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Checks the settings store mostly by writing through one UserDefaults and opening another with
// the same identifier, whose values can then come only from the file. freshIdentifier counts up,
// so each call names a different file. Registered defaults live in the object alone and give way
// to stored values. A log capture shows which bad files and values are reported. The last test
// covers the shared standard store, which has to be reset and tidied by hand.
std::string freshIdentifier() {
  static int n = 0;
  return "com.norvale.test.defaults" + std::to_string(n++);
}

TEST(UserDefaults, ValuesSurviveIntoASecondStore) {
  std::string id = freshIdentifier();
  Date when{1709296215.75};
  {
    UserDefaults a(id);
    EXPECT_EQ(a.path(), SearchPaths::configDirectory() + "/" + id + ".plist");
    a.setObject("LogLevel", Value("Debug"));
    a.setBool("LiveUpdateMD5VerificationDisabled", true);
    a.setDate("InstallerLastLaunchDate", when);
    // The fraction is already gone in the store that wrote it: 1709296215.75 reads as 1709296215,
    // the same as after a reload.
    EXPECT_EQ(a.dateForKey("InstallerLastLaunchDate"), Date{1709296215})
        << "whole seconds, as the file keeps them";
  }
  UserDefaults b(id);
  EXPECT_EQ(b.stringForKey("LogLevel"), "Debug");
  EXPECT_TRUE(b.boolForKey("LiveUpdateMD5VerificationDisabled"));
  EXPECT_EQ(b.dateForKey("InstallerLastLaunchDate"), Date{1709296215});
  EXPECT_FALSE(b.stringForKey("InstallerLastLaunchDate")) << "a date is not a text";
  auto onDisk = PropertyList::readDictionary(b.path());
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->string("LogLevel"), "Debug");
  EXPECT_NE(testsupport::readFile(b.path()).find("<?xml"), std::string::npos);

  b.removeObjectForKey("LogLevel");
  b.setObject("InstallerLastLaunchDate", Value());  // null removes too
  // A third store reads the file afresh, which shows that both removals were written and the
  // untouched key was kept.
  UserDefaults c(id);
  EXPECT_FALSE(c.objectForKey("LogLevel"));
  EXPECT_FALSE(c.objectForKey("InstallerLastLaunchDate"));
  EXPECT_TRUE(c.boolForKey("LiveUpdateMD5VerificationDisabled"));
}

TEST(UserDefaults, RegisteredDefaultsAreNotPersisted) {
  std::string id = freshIdentifier();
  UserDefaults a(id);
  a.registerDefaults({{"AppSetting", Value("default")}, {"Other", Value(1)}});
  EXPECT_EQ(a.stringForKey("AppSetting"), "default");
  // persistentObjectForKey passes over registered defaults, so it tells a stored value from a
  // fallback.
  EXPECT_FALSE(a.persistentObjectForKey("AppSetting"));
  a.setObject("Other", Value(2));
  EXPECT_EQ(*a.objectForKey("Other"), Value(2)) << "a stored value wins over the default";
  // Registering a key again replaces its earlier default.
  a.registerDefaults({{"AppSetting", Value("again")}});
  EXPECT_EQ(a.stringForKey("AppSetting"), "again");
  EXPECT_TRUE(a.synchronize());
  EXPECT_EQ(a.stringForKey("AppSetting"), "again") << "synchronising keeps the registration";

  UserDefaults b(id);
  EXPECT_FALSE(b.objectForKey("AppSetting"));
  EXPECT_EQ(*b.objectForKey("Other"), Value(2));
  // The file exists because storing "Other" wrote it, so there is a dictionary to look into.
  EXPECT_FALSE(PropertyList::readDictionary(a.path())->contains("AppSetting"));
}

// A settings file that cannot be read is the user's all the same: the store runs on the
// defaults with one error line, and a write neither replaces the file nor follows a link.
TEST(UserDefaults, UnreadableFilesAreNeverReplaced) {
  const std::string elsewhere = testsupport::makeTempDir("elsewhere");
  const std::string good =
      "<plist><dict><key>TestConfigsFilePath</key><string>/home/u/c.json</string></dict></plist>";
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    bool needsRoot = false;  // to give a file away
  } cases[] = {
      {"not a property list",
       [](const std::string& file) {
         testsupport::writeFile(file, "<plist><dict><key>LogLevel</key><string>debug");
       }},
      {"root is no dictionary",
       [](const std::string& file) {
         ASSERT_TRUE(PropertyList::writeFile(Value(Array{Value(1)}), file));
       }},
      {"link to a good file",
       [&](const std::string& file) {
         fs::create_symlink(testsupport::writeFile(elsewhere + "/target.plist", good), file);
       }},
      {"dangling link",
       [&](const std::string& file) { fs::create_symlink(elsewhere + "/missing.plist", file); }},
      {"file of another user",
       [&](const std::string& file) {
         testsupport::writeFile(file, good);
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root can give a file away\n";
      continue;
    }
    const std::string id = freshIdentifier();
    const std::string file = SearchPaths::configDirectory() + "/" + id + ".plist";
    fs::create_directories(SearchPaths::configDirectory());
    c.make(file);
    const auto before = fs::symlink_status(file).type();
    const std::string bytes = fs::exists(file) ? testsupport::readFile(file) : "";

    ScopedLogCapture capture;
    UserDefaults store(id);
    store.registerDefaults({{"LogLevel", Value("info")}});
    EXPECT_EQ(store.stringForKey("LogLevel"), "info") << "runs on the defaults";
    EXPECT_FALSE(store.objectForKey("TestConfigsFilePath"));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].flag, LogFlagError);
    EXPECT_NE(lines[0].message.find(file), std::string::npos) << lines[0].message;

    capture.clear();
    store.setDate("InstallerLastLaunchDate", Date{1709296215});
    EXPECT_EQ(store.dateForKey("InstallerLastLaunchDate"), Date{1709296215}) << "kept for this run";
    EXPECT_FALSE(capture.lines().empty()) << "the kept file is logged";
    for (const auto& line : capture.lines()) EXPECT_EQ(line.flag, LogFlagError) << line.message;
    EXPECT_EQ(fs::symlink_status(file).type(), before);
    EXPECT_EQ(fs::exists(file) ? testsupport::readFile(file) : "", bytes) << "the file is kept";
    for (const auto& entry : fs::directory_iterator(SearchPaths::configDirectory()))
      EXPECT_NE(entry.path().filename().string().rfind("." + id, 0), 0u)
          << "no temporary file left behind: " << entry.path();
    EXPECT_FALSE(store.synchronize());
    EXPECT_FALSE(UserDefaults(id).objectForKey("InstallerLastLaunchDate"));
  }
  EXPECT_EQ(testsupport::readFile(elsewhere + "/target.plist"), good) << "nor what a link names";
  EXPECT_FALSE(fs::exists(elsewhere + "/missing.plist"));
}

// A missing file is just an empty store, and reading it creates nothing; a write creates it,
// and each later write replaces it whole (a new file renamed over the old).
TEST(UserDefaults, MissingFileIsAnEmptyStoreAndWritesReplaceTheFileWhole) {
  ScopedLogCapture capture;
  UserDefaults missing(freshIdentifier());
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(fs::exists(missing.path())) << "reading creates nothing";

  missing.setObject("LogLevel", Value("info"));
  struct stat first {};
  ASSERT_EQ(::stat(missing.path().c_str(), &first), 0);
  missing.setObject("LogLevel", Value("debug"));
  struct stat second {};
  ASSERT_EQ(::stat(missing.path().c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino) << "renamed over, not rewritten in place";
  EXPECT_EQ(UserDefaults(missing.bundleIdentifier()).stringForKey("LogLevel"), "debug");
  EXPECT_TRUE(capture.lines().empty());
}

// Removals: several keys in one replacement of the file, others kept (also those another store
// wrote meanwhile); removing what is not there replaces nothing.
TEST(UserDefaults, RemovalsReplaceTheFileOnceAndOnlyWhenSomethingGoes) {
  const std::string id = freshIdentifier();
  UserDefaults a(id), b(id);
  a.setObject("Launch", Value("l"));
  a.setObject("Update", Value("u"));
  b.setObject("Kept", Value("k"));
  auto inode = [&] {
    struct stat st {};
    return ::stat(a.path().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  a.removeObjectsForKeys({"Absent", "AlsoAbsent"});
  EXPECT_EQ(inode(), before) << "nothing to remove: the file stays as it is";
  a.removeObjectForKey("Absent");
  EXPECT_EQ(inode(), before);

  a.removeObjectsForKeys({"Launch", "Update", "Absent"});
  EXPECT_NE(inode(), before);
  UserDefaults c(id);
  EXPECT_FALSE(c.objectForKey("Launch"));
  EXPECT_FALSE(c.objectForKey("Update"));
  EXPECT_EQ(c.stringForKey("Kept"), "k") << "another store's key survives";
}

TEST(UserDefaults, TwoStoresKeepEachOthersKeys) {
  std::string id = freshIdentifier();
  // Both stores are opened before either writes, so neither has the other's key in memory. The
  // write from b must therefore keep what a has put in the file.
  UserDefaults a(id), b(id);
  a.setObject("A", Value("a"));
  b.setObject("B", Value("b"));
  UserDefaults c(id);
  EXPECT_EQ(c.stringForKey("A"), "a");
  EXPECT_EQ(c.stringForKey("B"), "b");
  // a answers from what it holds in memory; synchronize brings in what others have written.
  EXPECT_FALSE(a.objectForKey("B")) << "until it synchronises";
  EXPECT_TRUE(a.synchronize());
  EXPECT_EQ(a.stringForKey("B"), "b");
}

TEST(UserDefaults, BooleansAreReadThePlatformsWay) {
  UserDefaults d(freshIdentifier());
  const std::vector<std::pair<Value, bool>> table = {
      {Value(true), true},     {Value(false), false},   {Value(1), true},    {Value(-3), true},
      {Value(0), false},       {Value(0.5), true},      {Value(0.0), false}, {Value("YES"), true},
      {Value("yes"), true},    {Value("True"), true},   {Value("1"), true},  {Value("NO"), false},
      {Value("false"), false}, {Value("0"), false},     {Value(""), false},  {Value("2"), false},
      {Value(Date{1}), false}, {Value(Array{}), false},
  };
  for (const auto& [value, expected] : table) {
    // Nothing is stored under "k", so boolForKey reads the value registered in this round. Any
    // number but zero is true, even -3, while the text "2" is false.
    d.registerDefaults({{"k", value}});
    EXPECT_EQ(d.boolForKey("k"), expected) << value.description();
  }
  EXPECT_FALSE(d.boolForKey("absent"));
}

TEST(UserDefaults, RefusesValuesThatAreNoPropertyListValues) {
  std::string id = freshIdentifier();
  UserDefaults d(id);
  ScopedLogCapture capture;
  // An Error has no property list form, so the value is dropped with one log line and the key
  // stays absent.
  d.setObject("E", Value(Error::make("D", 1)));
  EXPECT_FALSE(d.objectForKey("E"));
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(UserDefaults, StandardStoreUsesTheInstallerIdentifierOutsideABundle) {
  UserDefaults::resetStandardUserDefaults();
  auto a = UserDefaults::standardUserDefaults();
  EXPECT_EQ(a->bundleIdentifier(), "com.norvale.corvane.installer");
  EXPECT_EQ(UserDefaults::standardUserDefaults(), a);
  a->setObject("Shared", Value("x"));
  UserDefaults::resetStandardUserDefaults();
  // a still holds the old store, so its address cannot be used again and a differing pointer
  // proves that a new store was made.
  EXPECT_NE(UserDefaults::standardUserDefaults(), a);
  EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("Shared"), "x");
  // The standard store's file outlives this test, so the key is removed for whoever reads it next.
  UserDefaults::standardUserDefaults()->removeObjectForKey("Shared");
}

}  // namespace
