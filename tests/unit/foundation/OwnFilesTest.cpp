// The user's own files in folders others may write: names planted there (links, other users'
// files, FIFOs) are neither read nor written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OwnFolder.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// A folder as an attacker finds it: open to everyone, holding a file of the victim's elsewhere.
struct PlantedFolder {
  std::string folder = testsupport::makeTempDir("open to all");
  std::string victim = testsupport::writeFile(testsupport::makeTempDir("victim") + "/.profile",
                                              "the victim's own\n");
  PlantedFolder() { ::chmod(folder.c_str(), 0777); }
  void link(const std::string& name) const { fs::create_symlink(victim, folder + "/" + name); }
  std::string foreign(const std::string& name, const std::string& text) const {
    std::string path = testsupport::writeFile(folder + "/" + name, text);
    EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    return path;
  }
};

TEST(OwnFiles, OnlyARegularFileOfOursIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  PlantedFolder planted;
  testsupport::writeFile(planted.folder + "/ours", "ours");
  planted.link("link");
  planted.foreign("foreign", "theirs");
  ASSERT_EQ(::mkfifo((planted.folder + "/fifo").c_str(), 0666), 0);
  fs::create_directories(planted.folder + "/folder");
  auto& fm = foundation::FileManager::defaultManager();
  auto ours = fm.contentsOfOwnFileAtPath(planted.folder + "/ours");
  ASSERT_TRUE(ours);
  EXPECT_EQ(std::string(ours->begin(), ours->end()), "ours");
  for (const char* name : {"link", "foreign", "fifo", "folder", "missing"}) {
    foundation::ErrorPtr error;
    EXPECT_FALSE(fm.contentsOfOwnFileAtPath(planted.folder + "/" + name, &error)) << name;
    ASSERT_TRUE(error) << name;
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain) << name;
  }
}

// The folders that hold the user's files (log, modules, data files): only a real folder of ours.
TEST(OwnFiles, OnlyARealFolderOfOursHoldsOurFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  PlantedFolder planted;
  fs::create_directories(planted.folder + "/ours");
  fs::create_directory_symlink(planted.folder + "/ours", planted.folder + "/link");
  planted.foreign("file", "");
  fs::create_directories(planted.folder + "/foreign");
  ASSERT_EQ(::chown((planted.folder + "/foreign").c_str(), kNobody, kNobody), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"ours", ""},
      {"link", "is a symbolic link"},
      {"file", "is not a folder"},
      {"foreign", "belongs to user 65534"},
      {"missing", "cannot be examined"},
  };
  for (const auto& [name, problem] : cases)
    EXPECT_EQ(foundation::ownFolderProblem(planted.folder + "/" + name), problem) << name;
  auto error = foundation::ownFolderError(planted.folder + "/link", "is a symbolic link");
  EXPECT_EQ(error->code(), foundation::NSFileWriteNoPermissionError);
  EXPECT_EQ(error->userInfo().string(foundation::NSFilePathErrorKey), planted.folder + "/link");
}

// A settings file planted as a link or by another user is not read (it could name the elevation
// program); writing a setting leaves both the link and its target as they are.
TEST(OwnFiles, PlantedSettingsAreNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>ElevationProgram</key><string>/tmp/evil</string></dict></plist>\n";
  const std::string config = testsupport::makeTempDir("config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string planted = testsupport::writeFile(testsupport::makeTempDir("p") + "/x", plist);
  fs::create_symlink(planted, config + "/com.example.linked.plist");
  const std::string foreign = testsupport::writeFile(config + "/com.example.foreign.plist", plist);
  ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(foundation::UserDefaults::forBundleIdentifier("com.example.foreign")
                ->stringForKey("ElevationProgram"),
            std::nullopt);
  auto defaults = foundation::UserDefaults::forBundleIdentifier("com.example.linked");
  EXPECT_EQ(defaults->stringForKey("ElevationProgram"), std::nullopt);
  defaults->setObject("LogLevel", "debug");
  EXPECT_EQ(defaults->stringForKey("LogLevel"), "debug") << "kept for this run";
  EXPECT_EQ(
      foundation::UserDefaults::forBundleIdentifier("com.example.linked")->stringForKey("LogLevel"),
      std::nullopt)
      << "written neither through the link nor over it";
  EXPECT_EQ(testsupport::readFile(planted), plist);
  EXPECT_TRUE(fs::is_symlink(config + "/com.example.linked.plist"));
}

// Log names planted in an open log folder, dated now, last week or in the future, as links to
// the victim's file or as another user's files: the lines go to a new file of ours instead.
TEST(OwnFiles, PlantedLogNamesAreNotAppendedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  auto stamp = [](std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d--%H-%M-%S", &tm);
    return "app " + std::string(text) + ".log";
  };
  const std::time_t now = std::time(nullptr);
  struct Case {
    const char* what;
    std::time_t at;
    bool link;
  } cases[] = {
      {"future link", now + 86400 * 365, true},
      {"recent link", now - 3600, true},
      {"future file of another user", now + 86400 * 365, false},
      {"recent file of another user", now - 3600, false},
  };
  for (const auto& c : cases) {
    PlantedFolder planted;
    std::string foreign;
    if (c.link)
      planted.link(stamp(c.at));
    else
      foreign = planted.foreign(stamp(c.at), "theirs\n");
    auto out = foundation::Log::makeRollingFileOutput(planted.folder, 604800, 8, "app");
    foundation::Log::addOutput(out, foundation::LogMaskAll);
    NPLogError("a line for %@", c.what);
    foundation::Log::removeOutput(out);
    EXPECT_EQ(testsupport::readFile(planted.victim), "the victim's own\n") << c.what;
    if (!c.link) {
      EXPECT_EQ(testsupport::readFile(foreign), "theirs\n") << c.what;
    }
    int ours = 0;
    for (const auto& entry : fs::directory_iterator(planted.folder)) {
      struct stat st {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      ++ours;
      EXPECT_NE(testsupport::readFile(entry.path()).find(std::string("a line for ") + c.what),
                std::string::npos)
          << c.what;
    }
    EXPECT_EQ(ours, 1) << c.what;
  }
}

}  // namespace
