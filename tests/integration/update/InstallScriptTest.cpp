// Resources/Install.sh, run as root the way the privileged deployment runs it: it installs only
// what it unpacked itself from its own copy of an archive with the right digest.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "App/Model/NPPrivilegeHelper.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

// The user ID passed as PKEXEC_UID, standing for the user who asked for the installation.
constexpr uid_t kNobody = 65534;

std::string sha256Of(const std::string& path) {
  std::string out;
  // cut leaves the 64 hex digits, and substr then drops the newline after them.
  testsupport::run("sha256sum -b '" + path + "' | cut -c1-64", &out);
  return out.substr(0, 64);
}

class InstallScript : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // Quotes, a dollar sign, a backslash and spaces in the path make every installation here a
    // test of the command line's quoting too.
    parent = work() + "/Apps with 'quotes' \"and\" $dollar \\back";
    destination = parent + "/Corvane.app";
    makeBundle(destination, "com.norvale.corvane", "1.0");
    // Present only in the old bundle, as data.txt is only in the new one. It shows whether the old
    // bundle was left alone, replaced or merely written over.
    testsupport::writeFile(destination + "/Contents/Resources/old.txt", "old");
    // The archive lies where the unprivileged user "nobody" can read it, as a user's would.
    char folder[] = "/tmp/corvane-install-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    // mkdtemp has replaced the X characters in the array itself. It creates the folder for its
    // owner alone, hence the chmod that follows.
    userFolder = folder;
    ::chmod(userFolder.c_str(), 0755);
    // The Alias link stays inside the bundle. It has to be accepted and arrive as a link, in
    // contrast to the links refused further down.
    archive = packageOf("verified", [](const std::string& bundle) {
      testsupport::writeFile(bundle + "/Contents/Resources/data.txt", "new");
      fs::create_directory_symlink("Resources", bundle + "/Contents/Alias");
    });
    digest = "md5:" + md5Of(archive);
  }
  void TearDown() override {
    // This folder lies directly under /tmp and not in work(), so it is removed here.
    fs::remove_all(userFolder);
    UpdateTest::TearDown();
  }

  // A zip of Corvane.app (version 2.0, changed by shape) in the user's folder, readable by all.
  template <class Shape>
  std::string packageOf(const std::string& name, Shape shape) {
    // The unpacked folder stays beside the zip, and tests compare the installed bundle with it.
    // Names must differ within a test, or two packages would share a folder.
    const std::string folder = userFolder + "/" + name;
    makeBundle(folder + "/Corvane.app", "com.norvale.corvane", "2.0");
    // Shapes the bundle before it is zipped, so the archive and any digest taken from it include
    // the change.
    shape(folder + "/Corvane.app");
    const std::string zip = makeZip(userFolder + "/" + name + ".zip", folder, {"Corvane.app"});
    ::chmod(zip.c_str(), 0644);
    return zip;
  }

  // Runs the script through the same command line the engine uses; its exit status.
  int install(const std::vector<std::string>& arguments, std::string* why = nullptr,
              const std::vector<std::string>& environment = {}) {
    std::string command = NPPrivilegeHelper::commandLine(
        testsupport::sourceDir() + "/Resources/Install.sh", arguments);
    // Starts from an empty environment, so the script sees only the variables a test names, plus
    // whatever the shell sets itself.
    std::string prefix = "env -i";
    for (const auto& e : environment) prefix += " " + quote(e);
    std::string output;
    // The command is already quoted for one shell and is quoted once more here: the outer shell
    // removes one layer and the inner /bin/sh the other.
    int status = testsupport::run(prefix + " /bin/sh -c " + quote(command) + " 2>&1", &output);
    if (why) *why = output;
    return status;
  }
  int install(std::string* why = nullptr) {
    // The order the script expects: destination, archive, parent folder, tagged digest, name of
    // the item in the archive.
    return install({destination, archive, parent, digest, "Corvane.app"}, why);
  }

  static std::string quote(const std::string& s) { return NPPrivilegeHelper::commandLine(s, {}); }

  // Lists whatever lies beside the bundle, such as working folders the script did not clear away.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent))
      if (e.path().filename() != "Corvane.app") names.push_back(e.path().filename());
    return names;
  }

  // The old bundle is still there, exactly.
  void expectUntouched(const std::string& what) {
    EXPECT_EQ(bundleVersion(destination), "1.0") << what;
    EXPECT_TRUE(exists(destination + "/Contents/Resources/old.txt")) << what;
    EXPECT_TRUE(leftovers().empty()) << what;
  }

  // digest includes its algorithm tag, as in "md5:" followed by 32 hex digits; the script refuses
  // one without it.
  std::string parent, destination, userFolder, archive, digest;
};

TEST_F(InstallScript, ReplacesTheBundleWithARootOwnedCopyOfTheArchive) {
  // The first round replaces version 1.0, the second replaces the result of the first, so both
  // digest kinds go through a real replacement.
  for (const std::string& tagged : {digest, "sha256:" + sha256Of(archive)}) {
    std::string why;
    ASSERT_EQ(install({destination, archive, parent, tagged, "Corvane.app"}, &why), 0) << why;
    // Equal listings mean that old.txt is gone and nothing of the old bundle was merged into the
    // new one.
    EXPECT_EQ(treeListing(destination), treeListing(userFolder + "/verified/Corvane.app"))
        << tagged;
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(exists(archive)) << "the archive is read, not moved";
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
      struct stat st {};
      // lstat looks at a link itself; stat would report the owner of its target.
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << entry.path();
      // Linux reports full permissions for symbolic links and does not use them for access, so the
      // write bits say something only about files and folders.
      if (!S_ISLNK(st.st_mode)) {
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << entry.path();
      }
    }
  }
  fs::remove_all(destination);
  ASSERT_EQ(install(), 0) << "installs where nothing was before";
  EXPECT_EQ(bundleVersion(destination), "2.0");
}

// What the caller's environment holds changes nothing: no startup file, no other tool.
TEST_F(InstallScript, IgnoresTheEnvironment) {
  const std::string trap = testsupport::makeTempDir("trap");
  const std::string marker = trap + "/ran";
  for (const char* tool : {"cp", "mv", "rm", "mktemp", "perl", "realpath", "chmod", "chown", "cat",
                           "unzip", "md5sum", "find", "stat", "setpriv", "id", "readlink"}) {
    std::string fake =
        testsupport::writeFile(trap + "/" + tool, "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
    ::chmod(fake.c_str(), 0755);
  }
  std::string startup = testsupport::writeFile(trap + "/startup", "touch '" + marker + "'\n");
  std::string why;
  // The trap folder comes first in PATH and would win any lookup that used it. BASH_ENV names a
  // file that a non-interactive bash runs at startup, and SHELLOPTS would switch on tracing.
  ASSERT_EQ(install({destination, archive, parent, digest, "Corvane.app"}, &why,
                    {"PATH=" + trap + ":/usr/bin:/bin", "BASH_ENV=" + startup, "ENV=" + startup,
                     "IFS=/", "CDPATH=" + trap, "SHELLOPTS=xtrace"}),
            0)
      << why;
  EXPECT_FALSE(exists(marker));
  EXPECT_EQ(bundleVersion(destination), "2.0");
}

TEST_F(InstallScript, RefusesArgumentsItCannotTrust) {
  const std::string elsewhere = work() + "/elsewhere";
  fs::create_directories(elsewhere);
  // This link lies inside parent, so it shows up in leftovers() until it is removed below.
  const std::string linkToBundle = parent + "/Link.app";
  fs::create_directory_symlink(destination, linkToBundle);
  const std::string linkedParent = work() + "/linked parent";
  fs::create_directory_symlink(parent, linkedParent);
  const std::string open = work() + "/open to all";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  // Despite its name this is the digest as md5Of returns it, without a tag; upperCase is the
  // converted one.
  const std::string upper = md5Of(archive);
  std::string upperCase = upper;
  // toupper is defined only for values of unsigned char and EOF, hence the inner cast.
  for (auto& c : upperCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  } cases[] = {
      {"four arguments", {destination, archive, parent, digest}},
      {"six arguments", {destination, archive, parent, digest, "Corvane.app", "x"}},
      {"relative destination", {"Corvane.app", archive, ".", digest, "Corvane.app"}},
      {"dot-dot in destination",
       {parent + "/../Corvane.app", archive, parent + "/..", digest, "Corvane.app"}},
      {"no .app", {parent + "/Corvane", archive, parent, digest, "Corvane.app"}},
      {"only .app", {parent + "/.app", archive, parent, digest, "Corvane.app"}},
      {"parent does not hold it", {destination, archive, elsewhere, digest, "Corvane.app"}},
      {"destination is a link", {linkToBundle, archive, parent, digest, "Corvane.app"}},
      {"parent through a link",
       {linkedParent + "/Corvane.app", archive, linkedParent, digest, "Corvane.app"}},
      {"parent others can write", {open + "/Corvane.app", archive, open, digest, "Corvane.app"}},
      {"relative archive", {destination, "verified.zip", parent, digest, "Corvane.app"}},
      {"missing archive", {destination, userFolder + "/no.zip", parent, digest, "Corvane.app"}},
      {"wrong digest",
       {destination, archive, parent, "md5:" + std::string(32, '0'), "Corvane.app"}},
      {"untagged digest", {destination, archive, parent, upper, "Corvane.app"}},
      {"unknown algorithm", {destination, archive, parent, "sha1:" + upper, "Corvane.app"}},
      {"short digest", {destination, archive, parent, "md5:" + upper.substr(1), "Corvane.app"}},
      {"item with a slash", {destination, archive, parent, digest, "x/Corvane.app"}},
      {"item not in the archive", {destination, archive, parent, digest, "Other.app"}},
      {"item no bundle", {destination, archive, parent, digest, "Corvane"}},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_NE(install(c.arguments, &why), 0) << c.what;
    // The prefix shows that the script itself refused, and not that a shell or a tool failed
    // before or beside it.
    EXPECT_NE(why.find("Install.sh: "), std::string::npos) << c.what << ": " << why;
    // expectUntouched cannot be used here, because Link.app would count as a leftover.
    EXPECT_EQ(bundleVersion(destination), "1.0") << c.what;
    EXPECT_TRUE(exists(destination + "/Contents/Resources/old.txt")) << c.what;
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{"Link.app"});
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_empty(open));
  fs::remove(linkToBundle);
  // The usual arguments with only the digest's case changed do succeed, so the refusals above come
  // from what each case altered.
  ASSERT_EQ(install({destination, archive, parent, "md5:" + upperCase, "Corvane.app"}), 0)
      << "the digest's case does not matter";
}

// Bundles whose links lead out of them are not installed, whatever their digest.
TEST_F(InstallScript, RefusesLinksThatLeaveTheBundle) {
  const std::string outside = userFolder + "/outside";
  fs::create_directories(outside);
  testsupport::writeFile(outside + "/planted", "user's");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> shape;
  } cases[] = {
      {"Contents is a link",
       [&](const std::string& b) {
         // Moves the real Contents out and links to it, so the bundle looks complete when the link
         // is followed. The moved folder stays in outside and is counted at the end.
         fs::rename(b + "/Contents", outside + "/Contents");
         fs::create_directory_symlink(outside + "/Contents", b + "/Contents");
       }},
      {"Resources is an absolute link",
       [&](const std::string& b) {
         fs::create_directory_symlink(outside, b + "/Contents/Resources");
       }},
      {"a relative link climbs out",
       [](const std::string& b) { fs::create_symlink("../../..", b + "/Contents/Up"); }},
      {"two links climb out together",
       [](const std::string& b) {
         // Each link looks harmless by its text. Read as plain text, b/../.. from Contents/d ends
         // in Contents. Followed for real, b leads to Contents, the next step up is Corvane.app
         // and the one after that the folder around it. Only resolving the links shows the way
         // out.
         fs::create_directories(b + "/Contents/d");
         fs::create_directory_symlink("..", b + "/Contents/d/b");
         fs::create_symlink("b/../..", b + "/Contents/d/a");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string zip = packageOf("shape" + std::to_string(n++), c.shape);
    std::string why;
    // The digest matches the archive, so it cannot be the reason for the refusal.
    EXPECT_NE(install({destination, zip, parent, "md5:" + md5Of(zip), "Corvane.app"}, &why), 0)
        << c.what;
    EXPECT_NE(why.find("Install.sh: "), std::string::npos) << c.what << ": " << why;
    expectUntouched(c.what);
  }
  EXPECT_EQ(testsupport::readFile(outside + "/planted"), "user's");
  // The two entries are the planted file and the Contents folder moved here by the first case; the
  // script has added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
}

// The archive is read with the rights of the user who asked: a file only root may read is never
// installed for them, even when they knew its digest.
TEST_F(InstallScript, ReadsTheArchiveWithTheUsersRights) {
  const std::string secret = packageOf("secret", [](const std::string& b) {
    testsupport::writeFile(b + "/Contents/Resources/secret.txt", "root only");
  });
  ::chmod(secret.c_str(), 0600);
  // The test runs as root, and this variable tells the script on whose behalf.
  const std::string nobody = "PKEXEC_UID=" + std::to_string(kNobody);
  std::string why;
  // The digest is right and root could read the file, so the refusal can only come from reading
  // with the user's rights. The message is checked to make sure of that.
  EXPECT_NE(
      install({destination, secret, parent, "md5:" + md5Of(secret), "Corvane.app"}, &why, {nobody}),
      0);
  EXPECT_NE(why.find("cannot read the archive"), std::string::npos) << why;
  expectUntouched("root-only archive");
  // The same user succeeds with a readable archive, so giving up root's rights for the read does
  // not itself stop an installation.
  ASSERT_EQ(install({destination, archive, parent, digest, "Corvane.app"}, &why, {nobody}), 0)
      << why;
  EXPECT_EQ(treeListing(destination), treeListing(userFolder + "/verified/Corvane.app"));
}

// The user flips the archive for a link to a root-only archive (RENAME_EXCHANGE) while the
// script runs: root installs the verified archive or nothing, never the other one.
TEST_F(InstallScript, AnArchiveFlippedDuringTheInstallationIsNeverTrusted) {
  const std::string secret = packageOf("secret", [](const std::string& b) {
    testsupport::writeFile(b + "/Contents/Resources/secret.txt", "root only");
  });
  ::chmod(secret.c_str(), 0600);
  const std::string link = userFolder + "/flip";
  fs::create_symlink(secret, link);
  std::atomic<bool> stop{false};
  // The exchange swaps both names in one step, so the archive's path always exists and is either
  // the real zip or the link to the root-only one. The thread uses locals by reference and is
  // joined before they go away.
  std::thread flipper([&] {
    while (!stop) ::renameat2(AT_FDCWD, archive.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  const std::string nobody = "PKEXEC_UID=" + std::to_string(kNobody);
  // Taken from the unpacked folder, which the flipping does not touch.
  const auto verified = treeListing(userFolder + "/verified/Corvane.app");
  int installed = 0;
  for (int i = 0; i < 40; ++i) {
    // Half the tries name the root-only archive's digest, as an attacker who knew it would.
    const std::string tagged = i % 2 ? "md5:" + md5Of(secret) : digest;
    // Success and refusal are both allowed, depending on which file the script meets. What may not
    // happen is a success with any other content than the verified bundle.
    if (install({destination, archive, parent, tagged, "Corvane.app"}, nullptr, {nobody}) == 0) {
      ++installed;
      EXPECT_EQ(treeListing(destination), verified) << "try " << i;
    }
    // Checked after refused tries as well, so a partly installed bundle would be noticed too.
    EXPECT_FALSE(exists(destination + "/Contents/Resources/secret.txt")) << "try " << i;
  }
  // The flag has to be set before the join, or the loop in the thread would never end.
  stop = true;
  flipper.join();
  EXPECT_TRUE(leftovers().empty());
  // The number of successful installations depends on timing, so it is recorded in the test report
  // and not compared with anything.
  RecordProperty("installed", installed);
}

}  // namespace
}  // namespace updatetest
