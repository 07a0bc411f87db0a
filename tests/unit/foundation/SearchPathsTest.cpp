// Folders: Support, settings, the Applications folder and the private temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because a later setenv may invalidate the pointer from getenv. If
    // the variable was not set, old_ stays empty.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value stands for "not set", which differs from setting an empty text.
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Nested scopes end in reverse order, so each one puts back the value that the scope around it
  // had set.
  ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The name depends on the effective user: for uid 1000 it is corvane-1000.
std::string privateName() {
  return "corvane-" + std::to_string(::geteuid());
}

bool loggedRefusal(const ScopedLogCapture& capture) {
  for (const auto& m : capture.messages()) {
    if (m.find("refusing temporary folder") != std::string::npos) return true;
  }
  return false;
}

void expectPrivate(const std::string& folder) {
  struct stat st;
  // lstat does not follow links, so a symbolic link to a good folder fails the S_ISDIR check.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 takes in the setuid, setgid and sticky bits, so none of those may be set
  // either.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(SearchPaths, UserFoldersFollowXdg) {
  std::string home = std::getenv("HOME");
  EXPECT_EQ(SearchPaths::homeDirectory(), home);
  EXPECT_EQ(SearchPaths::applicationSupportDirectory(), std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(SearchPaths::configDirectory(), std::getenv("XDG_CONFIG_HOME"));
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // A relative value counts as if the variable were not set, and the folder under the home
    // directory is used.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(SearchPaths::applicationSupportDirectory(), home + "/.local/share");
    EXPECT_EQ(SearchPaths::configDirectory(), home + "/.config");
  }
}

TEST(SearchPaths, ApplicationsFolderFromSettingThenEnvironmentThenOpt) {
  UserDefaults::resetStandardUserDefaults();
  auto defaults = UserDefaults::standardUserDefaults();
  // A stored setting wins over the environment, so it has to go before the variable can be seen.
  defaults->removeObjectForKey("ApplicationsFolder");
  EXPECT_EQ(SearchPaths::applicationsDirectory(), std::getenv("CORVANE_APPLICATIONS_DIR"));
  {
    ScopedEnv none("CORVANE_APPLICATIONS_DIR", nullptr);
    EXPECT_EQ(SearchPaths::applicationsDirectory(), "/opt");
    // The setting may start with "~", which is replaced by the home directory when it is read.
    defaults->setObject("ApplicationsFolder", Value("~/Apps"));
    EXPECT_EQ(SearchPaths::applicationsDirectory(), std::string(std::getenv("HOME")) + "/Apps");
    defaults->setObject("ApplicationsFolder", Value("/srv/apps"));
    EXPECT_EQ(SearchPaths::applicationsDirectory(), "/srv/apps");
  }
  defaults->removeObjectForKey("ApplicationsFolder");
}

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testsupport::makeTempDir("tmpdir");
    env_.emplace("TMPDIR", base_.c_str());
    cache_ = testsupport::makeTempDir("cache") + "/cache";
    cacheEnv_.emplace("XDG_CACHE_HOME", cache_.c_str());
  }
  // Where a refused temporary folder's stand-in lies: one folder of a fixed name, so that runs
  // do not leave one folder each.
  std::string standIn() const { return cache_ + "/corvane-tmp"; }
  std::string base_, cache_;
  std::optional<ScopedEnv> env_, cacheEnv_;
};

TEST_F(TemporaryFolder, IsAPrivateFolderInTmpdir) {
  // Under umask 0777 a mkdir with mode 0700 gives mode 0, so the right mode must be set after the
  // folder is made.
  mode_t old = ::umask(0777);  // whatever the umask, the folder ends up 0700
  std::string t = SearchPaths::temporaryDirectory();
  ::umask(old);
  EXPECT_EQ(t, base_ + "/" + privateName());
  expectPrivate(t);
  EXPECT_EQ(SearchPaths::temporaryDirectory(), t) << "the same folder every time";
}

TEST_F(TemporaryFolder, RefusesASymbolicLink) {
  std::string elsewhere = testsupport::makeTempDir("elsewhere");
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, base_ + "/" + privateName());
  ScopedLogCapture capture;
  std::string t = SearchPaths::temporaryDirectory();
  EXPECT_EQ(t, standIn());
  expectPrivate(t);
  EXPECT_TRUE(loggedRefusal(capture));
  EXPECT_EQ(SearchPaths::temporaryDirectory(), t) << "one stand-in";
  EXPECT_EQ(std::distance(fs::directory_iterator(base_), fs::directory_iterator()), 1)
      << "nothing left in the shared folder";
}

// Only when the stand-in cannot serve either does a fresh folder of this process stand in.
TEST_F(TemporaryFolder, AFreshFolderWhenTheStandInCannotServe) {
  fs::create_directory_symlink("/tmp", base_ + "/" + privateName());
  testsupport::writeFile(cache_, "a file where the cache folder should be");
  std::string t = SearchPaths::temporaryDirectory();
  EXPECT_EQ(t.rfind(base_ + "/" + privateName() + "-", 0), 0u) << t;
  expectPrivate(t);
  EXPECT_EQ(SearchPaths::temporaryDirectory(), t) << "one fallback for the process";
}

TEST_F(TemporaryFolder, RefusesALoosenedModeOrAFile) {
  std::string preferred = base_ + "/" + privateName();
  ASSERT_EQ(::mkdir(preferred.c_str(), 0700), 0);
  ::chmod(preferred.c_str(), 0777);
  ScopedLogCapture capture;
  std::string t = SearchPaths::temporaryDirectory();
  EXPECT_EQ(t, standIn());
  expectPrivate(t);
  EXPECT_TRUE(loggedRefusal(capture));

  std::string otherBase = testsupport::makeTempDir("tmpdir-file");
  ScopedEnv env("TMPDIR", otherBase.c_str());
  testsupport::writeFile(otherBase + "/" + privateName(), "not a folder");
  EXPECT_EQ(SearchPaths::temporaryDirectory(), standIn());
}

TEST_F(TemporaryFolder, RefusesAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by another user";
  std::string preferred = base_ + "/" + privateName();
  ASSERT_EQ(::mkdir(preferred.c_str(), 0700), 0);
  // The mode is still 0700, so only the owner can cause the refusal.
  ASSERT_EQ(::chown(preferred.c_str(), 65534, 65534), 0);
  ScopedLogCapture capture;
  std::string t = SearchPaths::temporaryDirectory();
  EXPECT_NE(t, preferred);
  expectPrivate(t);
  EXPECT_TRUE(loggedRefusal(capture));
}

}  // namespace
