// Resources/Install.sh, run as root the way the privileged deployment runs it.
#include <sys/stat.h>

#include <filesystem>

#include "App/Model/NPPrivilegeHelper.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

class InstallScript : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    parent = work() + "/Apps with 'quotes' \"and\" $dollar \\back";
    destination = parent + "/Corvane.app";
    source = work() + "/unpacked/Corvane.app";
    makeBundle(source, "com.norvale.corvane", "2.0");
    testsupport::writeFile(source + "/Contents/Resources/data.txt", "new");
    fs::create_symlink("/etc", source + "/Contents/Resources/link");
    makeBundle(destination, "com.norvale.corvane", "1.0");
    testsupport::writeFile(destination + "/Contents/Resources/old.txt", "old");
  }

  // Runs the script through the same command line the engine uses; its exit status.
  int install(const std::vector<std::string>& arguments, std::string* why = nullptr,
              const std::vector<std::string>& environment = {}) {
    std::string command = NPPrivilegeHelper::commandLine(
        testsupport::sourceDir() + "/Resources/Install.sh", arguments);
    std::string prefix = "env -i";
    for (const auto& e : environment) prefix += " " + sys_quote(e);
    std::string output;
    int status = testsupport::run(prefix + " /bin/sh -c " + sys_quote(command) + " 2>&1", &output);
    if (why) *why = output;
    return status;
  }

  static std::string sys_quote(const std::string& s) {
    return NPPrivilegeHelper::commandLine(s, {});
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent))
      if (e.path().filename() != "Corvane.app") names.push_back(e.path().filename());
    return names;
  }

  std::string parent, destination, source;
};

TEST_F(InstallScript, ReplacesTheBundleWithARootOwnedCopy) {
  std::string why;
  ASSERT_EQ(install({destination, source, parent}, &why), 0) << why;
  EXPECT_EQ(bundleVersion(destination), "2.0");
  EXPECT_EQ(testsupport::readFile(destination + "/Contents/Resources/data.txt"), "new");
  EXPECT_FALSE(exists(destination + "/Contents/Resources/old.txt"));
  EXPECT_TRUE(fs::is_symlink(destination + "/Contents/Resources/link"))
      << "links are copied, not followed";
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(exists(source)) << "the source is copied, not moved";
  struct stat st {};
  ASSERT_EQ(::stat((destination + "/Contents/Resources/data.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST_F(InstallScript, InstallsWhereNothingWasBefore) {
  fs::remove_all(destination);
  ASSERT_EQ(install({destination, source, parent}), 0);
  EXPECT_EQ(bundleVersion(destination), "2.0");
  EXPECT_TRUE(leftovers().empty());
}

// What the caller's environment holds changes nothing: no startup file, no other cp or mv.
TEST_F(InstallScript, IgnoresTheEnvironment) {
  const std::string trap = testsupport::makeTempDir("trap");
  const std::string marker = trap + "/ran";
  for (const char* tool : {"cp", "mv", "rm", "mktemp", "perl", "realpath", "chmod"}) {
    std::string fake =
        testsupport::writeFile(trap + "/" + tool, "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
    ::chmod(fake.c_str(), 0755);
  }
  std::string startup = testsupport::writeFile(trap + "/startup", "touch '" + marker + "'\n");
  std::string why;
  ASSERT_EQ(install({destination, source, parent}, &why,
                    {"PATH=" + trap + ":/usr/bin:/bin", "BASH_ENV=" + startup, "ENV=" + startup,
                     "IFS=/", "CDPATH=" + trap, "SHELLOPTS=xtrace"}),
            0)
      << why;
  EXPECT_FALSE(exists(marker));
  EXPECT_EQ(bundleVersion(destination), "2.0");
}

TEST_F(InstallScript, RefusesWhatIsNotAnApplicationBundlePath) {
  const std::string elsewhere = work() + "/elsewhere";
  fs::create_directories(elsewhere);
  const std::string linkToBundle = parent + "/Link.app";
  fs::create_directory_symlink(destination, linkToBundle);
  const std::string linkedParent = work() + "/linked parent";
  fs::create_directory_symlink(parent, linkedParent);
  const std::string notABundle = work() + "/plain folder";
  fs::create_directories(notABundle);
  const std::string sourceLink = work() + "/source-link.app";
  fs::create_directory_symlink(source, sourceLink);

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  } cases[] = {
      {"two arguments", {destination, source}},
      {"four arguments", {destination, source, parent, parent}},
      {"relative destination", {"Corvane.app", source, "."}},
      {"dot-dot in destination", {parent + "/../Corvane.app", source, parent + "/.."}},
      {"no .app", {parent + "/Corvane", source, parent}},
      {"only .app", {parent + "/.app", source, parent}},
      {"the parent itself", {parent, source, work()}},
      {"parent does not hold it", {destination, source, elsewhere}},
      {"destination is a link", {linkToBundle, source, parent}},
      {"parent through a link", {linkedParent + "/Corvane.app", source, linkedParent}},
      {"source is a link", {destination, sourceLink, parent}},
      {"source is no bundle", {destination, notABundle, parent}},
      {"source missing", {destination, work() + "/missing.app", parent}},
      {"relative source", {destination, "unpacked/Corvane.app", parent}},
      {"empty source", {destination, "", parent}},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_NE(install(c.arguments, &why), 0) << c.what;
    EXPECT_NE(why.find("Install.sh: "), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(bundleVersion(destination), "1.0") << c.what;
    EXPECT_TRUE(exists(destination + "/Contents/Resources/old.txt")) << c.what;
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{"Link.app"});
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace updatetest
