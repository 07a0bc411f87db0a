// corvane-install-helper, run as root the way the privileged deployment runs it: it installs only
// what it unpacked itself, with the installer's own extraction, from its own copy of an archive
// with the right digest, and only into a folder the installer manages.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "App/Model/NPPrivilegeHelper.h"
#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/integration/update/ZipWriter.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

constexpr uid_t kNobody = 65534;

std::string sha256Of(const std::string& path) {
  std::string out;
  testsupport::run("sha256sum -b '" + path + "' | cut -c1-64", &out);
  return out.substr(0, 64);
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

const std::string kInfoPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.norvale.corvane</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>2.0</string>\n</dict>\n</plist>\n";

// A zip holding Corvane.app with its Info.plist (version 2.0) and whatever else a case adds.
ZipWriter bundleZip() {
  ZipWriter zip;
  zip.folder("Corvane.app").folder("Corvane.app/Contents");
  zip.file("Corvane.app/Contents/Info.plist", kInfoPlist);
  return zip;
}

class InstallHelper : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    parent = work() + "/Apps with 'quotes' \"and\" $dollar \\back";
    destination = parent + "/Corvane.app";
    makeBundle(destination, "com.norvale.corvane", "1.0");
    testsupport::writeFile(destination + "/Contents/Resources/old.txt", "old");
    // The archive lies where the unprivileged user "nobody" can read it, as a user's would.
    char folder[] = "/tmp/corvane-install-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    userFolder = folder;
    ::chmod(userFolder.c_str(), 0755);
    archive = packageOf("verified", [](const std::string& bundle) {
      testsupport::writeFile(bundle + "/Contents/Resources/data.txt", "new");
      fs::create_directory_symlink("Resources", bundle + "/Contents/Alias");
    });
    digest = "md5:" + md5Of(archive);
  }
  void TearDown() override {
    fs::remove_all(userFolder);
    UpdateTest::TearDown();
  }

  // A zip of Corvane.app (version 2.0, changed by shape) in the user's folder, readable by all.
  template <class Shape>
  std::string packageOf(const std::string& name, Shape shape) {
    const std::string folder = userFolder + "/" + name;
    makeBundle(folder + "/Corvane.app", "com.norvale.corvane", "2.0");
    shape(folder + "/Corvane.app");
    const std::string zip = makeZip(userFolder + "/" + name + ".zip", folder, {"Corvane.app"});
    ::chmod(zip.c_str(), 0644);
    return zip;
  }

  // Runs the helper with only the environment given (by default the test's parent folder as
  // the Applications folder); its exit status, and its error output in *why.
  int install(const std::vector<std::string>& arguments, std::string* why = nullptr,
              std::optional<std::vector<std::string>> environment = std::nullopt,
              const std::string& prefix = {}) {
    const auto env = environment.value_or(std::vector<std::string>{"CORVANE_APPLICATIONS_DIR=" + parent});
    std::string command = "env -i";
    for (const auto& e : env) command += " " + sys::shellQuote(e);
    command += " " + prefix + NPPrivilegeHelper::commandLine(installHelperProgram(), arguments);
    std::string output;
    int status = testsupport::run(command + " 2>&1", &output);
    if (why) *why = output;
    return status;
  }
  int install(std::string* why = nullptr) {
    return install({destination, archive, parent, digest, "Corvane.app"}, why);
  }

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

  std::string parent, destination, userFolder, archive, digest;
};

TEST_F(InstallHelper, ReplacesTheBundleWithARootOwnedCopyOfTheArchive) {
  for (const std::string& tagged : {digest, "sha256:" + sha256Of(archive)}) {
    std::string why;
    ASSERT_EQ(install({destination, archive, parent, tagged, "Corvane.app"}, &why), 0) << why;
    EXPECT_EQ(treeListing(destination), treeListing(userFolder + "/verified/Corvane.app"))
        << tagged;
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(exists(archive)) << "the archive is read, not moved";
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
      struct stat st {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << entry.path();
      if (!S_ISLNK(st.st_mode)) {
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << entry.path();
      }
    }
  }
  fs::remove_all(destination);
  ASSERT_EQ(install(), 0) << "installs where nothing was before";
  EXPECT_EQ(bundleVersion(destination), "2.0");
}

// What the caller's environment holds changes nothing: the helper runs no other program and
// reads no startup file.
TEST_F(InstallHelper, IgnoresTheEnvironment) {
  const std::string trap = testsupport::makeTempDir("trap");
  const std::string marker = trap + "/ran";
  for (const char* tool : {"cp", "mv", "rm", "mktemp", "perl", "realpath", "chmod", "chown", "cat",
                           "unzip", "md5sum", "find", "stat", "setpriv", "id", "readlink", "sh"}) {
    std::string fake =
        testsupport::writeFile(trap + "/" + tool, "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
    ::chmod(fake.c_str(), 0755);
  }
  std::string startup = testsupport::writeFile(trap + "/startup", "touch '" + marker + "'\n");
  std::string why;
  ASSERT_EQ(install({destination, archive, parent, digest, "Corvane.app"}, &why,
                    std::vector<std::string>{"CORVANE_APPLICATIONS_DIR=" + parent,
                                             "PATH=" + trap + ":/usr/bin:/bin", "BASH_ENV=" + startup,
                                             "ENV=" + startup, "IFS=/", "CDPATH=" + trap,
                                             "SHELLOPTS=xtrace", "TMPDIR=" + trap}),
            0)
      << why;
  EXPECT_FALSE(exists(marker));
  EXPECT_EQ(bundleVersion(destination), "2.0");
}

TEST_F(InstallHelper, RefusesArgumentsItCannotTrust) {
  const std::string elsewhere = work() + "/elsewhere";
  fs::create_directories(elsewhere);
  const std::string linkToBundle = parent + "/Link.app";
  fs::create_directory_symlink(destination, linkToBundle);
  const std::string linkedParent = work() + "/linked parent";
  fs::create_directory_symlink(parent, linkedParent);
  const std::string open = work() + "/open to all";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  const std::string fifo = userFolder + "/fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string upper = md5Of(archive);
  std::string upperCase = upper;
  for (auto& c : upperCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> noFolder{};  // no Applications folder of root's own

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* reason;
    std::optional<std::vector<std::string>> environment = std::nullopt;
  } cases[] = {
      {"four arguments", {destination, archive, parent, digest}, "expected 5 arguments"},
      {"six arguments",
       {destination, archive, parent, digest, "Corvane.app", "x"},
       "expected 5 arguments"},
      {"relative destination",
       {"Corvane.app", archive, ".", digest, "Corvane.app"},
       "destination is not a plain absolute path"},
      {"dot-dot in destination",
       {parent + "/../Corvane.app", archive, parent + "/..", digest, "Corvane.app"},
       "destination is not a plain absolute path"},
      {"no .app",
       {parent + "/Corvane", archive, parent, digest, "Corvane.app"},
       "not an application bundle path"},
      {"only .app",
       {parent + "/.app", archive, parent, digest, "Corvane.app"},
       "not an application bundle path"},
      {"parent does not hold it",
       {destination, archive, elsewhere, digest, "Corvane.app"},
       "does not lie in"},
      {"destination is a link",
       {linkToBundle, archive, parent, digest, "Corvane.app"},
       "exists and is not a bundle folder"},
      {"parent through a link",
       {linkedParent + "/Corvane.app", archive, linkedParent, digest, "Corvane.app"},
       "not a folder reached without symbolic links"},
      {"parent others can write",
       {open + "/Corvane.app", archive, open, digest, "Corvane.app"},
       "can be changed by users other than root"},
      {"a folder the installer does not manage",
       {elsewhere + "/Corvane.app", archive, elsewhere, digest, "Corvane.app"},
       "is not in a folder the installer manages"},
      {"the test's folder, but no setting names it",
       {destination, archive, parent, digest, "Corvane.app"},
       "is not in a folder the installer manages",
       noFolder},
      {"relative archive",
       {destination, "verified.zip", parent, digest, "Corvane.app"},
       "archive is not a plain absolute path"},
      {"missing archive",
       {destination, userFolder + "/no.zip", parent, digest, "Corvane.app"},
       "cannot read the archive"},
      {"archive is a fifo", {destination, fifo, parent, digest, "Corvane.app"}, "not a regular file"},
      {"archive is a device",
       {destination, "/dev/zero", parent, digest, "Corvane.app"},
       "not a regular file"},
      {"wrong digest",
       {destination, archive, parent, "md5:" + std::string(32, '0'), "Corvane.app"},
       "does not have the digest"},
      {"untagged digest", {destination, archive, parent, upper, "Corvane.app"}, "digest is not"},
      {"unknown algorithm",
       {destination, archive, parent, "sha1:" + upper, "Corvane.app"},
       "digest is not"},
      {"short digest",
       {destination, archive, parent, "md5:" + upper.substr(1), "Corvane.app"},
       "digest is not"},
      {"item with a slash",
       {destination, archive, parent, digest, "x/Corvane.app"},
       "item is not the name"},
      {"item not in the archive",
       {destination, archive, parent, digest, "Other.app"},
       "the archive holds no bundle"},
      {"item no bundle", {destination, archive, parent, digest, "Corvane"}, "item is not the name"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(install(c.arguments, &why, c.environment), 1) << c.what;
    EXPECT_NE(why.find("corvane-install-helper: "), std::string::npos) << c.what << ": " << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(bundleVersion(destination), "1.0") << c.what;
    EXPECT_TRUE(exists(destination + "/Contents/Resources/old.txt")) << c.what;
  }
  // An installer's own folder takes only an installer: not Corvane in its place.
  const std::string installers = work() + "/Installers";
  makeBundle(installers + "/Corvane Installer.app", "com.norvale.corvane.installer", "1.0.0");
  std::string why;
  EXPECT_EQ(install({installers + "/Corvane Installer.app", archive, installers, digest,
                     "Corvane.app"},
                    &why),
            1);
  EXPECT_NE(why.find("neither Corvane nor its installer here"), std::string::npos) << why;
  EXPECT_EQ(bundleVersion(installers + "/Corvane Installer.app"), "1.0.0");

  EXPECT_EQ(leftovers(), std::vector<std::string>{"Link.app"});
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_empty(open));
  fs::remove(linkToBundle);
  ASSERT_EQ(install({destination, archive, parent, "md5:" + upperCase, "Corvane.app"}), 0)
      << "the digest's case does not matter";
}

// Hostile archives with the right digest: what the extraction refuses, and what the helper
// refuses on top (links that stay in the folder but leave the bundle, a bundle that is no real
// folder), leaves the old bundle alone; what is accepted is installed sealed.
TEST_F(InstallHelper, HostileArchivesThroughTheHelper) {
  using Check = std::function<void()>;
  struct Case {
    const char* what;
    std::string archive;
    bool refused;
    Check check = nullptr;
  } cases[] = {
      {"\"..\" entry", bundleZip().file("../escaped.txt", "x").bytes(), true},
      {"\"..\" inside a name", bundleZip().file("Corvane.app/../../escaped.txt", "x").bytes(), true},
      {"absolute entry", bundleZip().file("/tmp/corvane-helper-absolute.txt", "x").bytes(), true},
      {"absolute link", bundleZip().link("Corvane.app/Contents/passwd", "/etc/passwd").bytes(), true},
      {"a link climbing out of the folder",
       bundleZip().link("Corvane.app/Contents/etc", "../../../../etc").bytes(), true},
      {"a link out of the bundle, one level",
       bundleZip().folder("Other").link("Corvane.app/up", "../Other").bytes(), true},
      {"a link to the folder above the bundle",
       bundleZip().link("Corvane.app/Contents/Resources", "../..").bytes(), true},
      {"two links climbing out together",
       bundleZip()
           .folder("Corvane.app/Contents/d")
           .link("Corvane.app/Contents/d/b", "..")
           .link("Corvane.app/Contents/d/a", "b/../..").bytes(), true},
      {"a dangling link that would climb out",
       bundleZip().link("Corvane.app/Contents/later", "nothing/../../..").bytes(), true},
      {"Contents is a link",
       [] {
         ZipWriter z;
         z.folder("Corvane.app").folder("Real").file("Real/Info.plist", kInfoPlist);
         z.link("Corvane.app/Contents", "../Real");
         return z;
       }().bytes(), true},
      {"link, then a file through it",
       bundleZip().link("Corvane.app/l", "Contents").file("Corvane.app/l/x", "x").bytes(), true},
      {"character device", bundleZip().entry("Corvane.app/Contents/null", "", S_IFCHR | 0666).bytes(), true},
      {"another bundle identifier",
       [] {
         ZipWriter z;
         z.folder("Corvane.app").folder("Corvane.app/Contents");
         std::string info = kInfoPlist;
         info.replace(info.find("com.norvale.corvane"), 19, "com.example.other");
         z.file("Corvane.app/Contents/Info.plist", info);
         return z.bytes();
       }(),
       true},
      {"no Info.plist", ZipWriter().folder("Corvane.app/Contents").file("Corvane.app/x", "x").bytes(), true},
      {"damaged data (checksum)",
       [] {
         std::string b =
             bundleZip().file("Corvane.app/Contents/big", std::string(4000, 'v')).bytes();
         b[b.find(std::string(4000, 'v')) + 100] = 'X';
         return b;
       }(),
       true},
      {"links that stay inside are kept",
       bundleZip()
           .file("Corvane.app/Contents/Versions/A/lib", "L")
           .link("Corvane.app/Contents/Current", "Versions/A")
           .link("Corvane.app/Contents/Versions/A/up", "../../Current/lib")
           .link("Corvane.app/Contents/dangling", "nothing/here")
           .bytes(),
       false,
       [this] {
         EXPECT_EQ(fs::read_symlink(destination + "/Contents/Current"), "Versions/A");
         EXPECT_EQ(testsupport::readFile(destination + "/Contents/Versions/A/up"), "L");
         EXPECT_EQ(fs::read_symlink(destination + "/Contents/dangling"), "nothing/here");
       }},
      {"writable by all, set-user-id and set-group-id: sealed",
       bundleZip()
           .folder("Corvane.app/Contents/MacOS", 0777)
           .file("Corvane.app/Contents/MacOS/Corvane", "#!/bin/sh\n", 06777)
           .file("Corvane.app/Contents/data", "d", 0666)
           .file("Corvane.app/Contents/private", "p", 0600)
           .bytes(),
       false,
       [this] {
         EXPECT_EQ(modeOf(destination + "/Contents/MacOS") & 07777, 0755u);
         EXPECT_EQ(modeOf(destination + "/Contents/MacOS/Corvane") & 07777, 0755u);
         EXPECT_EQ(modeOf(destination + "/Contents/data") & 07777, 0644u);
         EXPECT_EQ(modeOf(destination + "/Contents/private") & 07777, 0644u)
             << "readable by everyone, as the application is";
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string zip =
        testsupport::writeFile(userFolder + "/hostile" + std::to_string(n++) + ".zip", c.archive);
    std::string why;
    const int status = install({destination, zip, parent, "md5:" + md5Of(zip), "Corvane.app"}, &why);
    if (c.refused) {
      EXPECT_EQ(status, 1) << c.what << ": " << why;
      EXPECT_NE(why.find("corvane-install-helper: "), std::string::npos) << c.what << ": " << why;
      expectUntouched(c.what);
    } else {
      ASSERT_EQ(status, 0) << c.what << ": " << why;
      EXPECT_EQ(bundleVersion(destination), "2.0") << c.what;
      EXPECT_TRUE(leftovers().empty()) << c.what;
      if (c.check) c.check();
      fs::remove_all(destination);
      makeBundle(destination, "com.norvale.corvane", "1.0");
      testsupport::writeFile(destination + "/Contents/Resources/old.txt", "old");
    }
  }
  EXPECT_FALSE(exists(work() + "/escaped.txt"));
  EXPECT_FALSE(exists(parent + "/escaped.txt"));
  EXPECT_FALSE(exists("/tmp/corvane-helper-absolute.txt"));
}

// --delta: root builds the new bundle from its own copy of the delta and the installed bundle,
// and installs it only when the delta has its digest, every installed file it builds on is the
// one it was made against (reached without a link) and the result has the tree digest given.
// Any of these failing is status 3 (the installer takes the full package then), the installed
// bundle untouched and nothing written outside it.
TEST_F(InstallHelper, BuildsFromADeltaOnlyWhatItChecked) {
  std::string program;
  for (int i = 0; i < 4000; ++i) program += std::to_string(i * 7919 % 10007) + "\n";
  auto shapeOld = [&](const std::string& bundle) {
    testsupport::writeFile(bundle + "/Contents/MacOS/Corvane", program);
    testsupport::writeFile(bundle + "/Contents/Resources/kept.txt", std::string(3000, 'k'));
  };
  shapeOld(destination);
  const std::string next = userFolder + "/next/Corvane.app";
  makeBundle(next, "com.norvale.corvane", "2.0");
  shapeOld(next);
  testsupport::writeFile(next + "/Contents/MacOS/Corvane", program + "changed\n");
  testsupport::writeFile(next + "/Contents/Resources/escape.txt", "new");
  foundation::ErrorPtr error;
  const std::string good = userFolder + "/good.delta";
  auto summary = sys::delta::writeDelta(destination, next, good, {}, &error);
  ASSERT_TRUE(summary) << error->description();
  ASSERT_GE(summary->patchedFiles, 1u);
  ::chmod(good.c_str(), 0644);
  const std::string goodBytes = testsupport::readFile(good);
  // The new file's path, same length, climbing out instead.
  std::string outside = goodBytes;
  const auto at = outside.find("Contents/Resources/escape.txt");
  ASSERT_NE(at, std::string::npos);
  const std::string climbing = "../../../../../../escapes.txt";
  ASSERT_EQ(climbing.size(), std::string("Contents/Resources/escape.txt").size());
  outside.replace(at, climbing.size(), climbing);
  const std::string outsideDelta = testsupport::writeFile(userFolder + "/outside.delta", outside);
  ::chmod(outsideDelta.c_str(), 0644);
  const std::string elsewhere = testsupport::writeFile(work() + "/program elsewhere", program);

  using Change = std::function<void()>;
  struct Case {
    const char* what;
    std::string delta;
    std::string digest;  // of the delta, "" for its own
    std::string tree;    // "" for the delta's
    Change change = nullptr;  // to the installed bundle before the run
    int status = 3;
  } cases[] = {
      {"the delta holds", good, "", "", nullptr, 0},
      {"a wrong digest of the delta", good, std::string(64, 'a'), ""},
      {"a wrong tree digest", good, "", std::string(64, 'b')},
      {"a path outside the bundle", outsideDelta, "", ""},
      {"the patch source is a link",
       good, "", "",
       [&] {
         fs::remove(destination + "/Contents/MacOS/Corvane");
         fs::create_symlink(elsewhere, destination + "/Contents/MacOS/Corvane");
       }},
      {"an installed file edited", good, "", "",
       [&] { testsupport::writeFile(destination + "/Contents/Resources/kept.txt", "edited"); }},
      {"an installed file others may write", good, "", "",
       [&] { ::chmod((destination + "/Contents/Resources/kept.txt").c_str(), 0666); }},
      {"no installed bundle", good, "", "", [&] { fs::remove_all(destination); }},
      {"a digest of the other kind", good, "md5:" + md5Of(good), "", nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(destination);
    makeBundle(destination, "com.norvale.corvane", "1.0");
    testsupport::writeFile(destination + "/Contents/Resources/old.txt", "old");
    shapeOld(destination);
    if (c.change) c.change();
    const auto changed = exists(destination) ? treeListing(destination) : std::vector<std::string>{};
    const std::string digest =
        c.digest.starts_with("md5:") ? c.digest
                                     : "sha256:" + (c.digest.empty() ? sha256Of(c.delta) : c.digest);
    std::string why;
    const int status = install({"--delta", destination, c.delta, parent, digest,
                                c.tree.empty() ? summary->treeSHA256 : c.tree},
                               &why);
    EXPECT_EQ(status, c.status) << why;
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(exists(work() + "/escapes.txt") || exists("/escapes.txt") ||
                 exists(parent + "/escapes.txt"));
    EXPECT_EQ(testsupport::readFile(elsewhere), program);
    if (c.status == 0) {
      EXPECT_EQ(sys::delta::treeDigestOfFolder(destination, nullptr), summary->treeSHA256);
      EXPECT_EQ(bundleVersion(destination), "2.0");
    } else {
      EXPECT_NE(why.find("corvane-install-helper: "), std::string::npos) << why;
      EXPECT_EQ(exists(destination) ? treeListing(destination) : std::vector<std::string>{},
                changed);
    }
  }
}

// The archive is read with the rights of the user who asked: a file only root may read is never
// installed for them, even when they knew its digest.
TEST_F(InstallHelper, ReadsTheArchiveWithTheUsersRights) {
  const std::string secret = packageOf("secret", [](const std::string& b) {
    testsupport::writeFile(b + "/Contents/Resources/secret.txt", "root only");
  });
  ::chmod(secret.c_str(), 0600);
  const std::vector<std::string> nobody = {"PKEXEC_UID=" + std::to_string(kNobody),
                                           "CORVANE_APPLICATIONS_DIR=" + parent};
  std::string why;
  EXPECT_EQ(
      install({destination, secret, parent, "md5:" + md5Of(secret), "Corvane.app"}, &why, nobody),
      1);
  EXPECT_NE(why.find("cannot read the archive"), std::string::npos) << why;
  expectUntouched("root-only archive");
  ASSERT_EQ(install({destination, archive, parent, digest, "Corvane.app"}, &why, nobody), 0)
      << why;
  EXPECT_EQ(treeListing(destination), treeListing(userFolder + "/verified/Corvane.app"));

  EXPECT_EQ(install({destination, archive, parent, digest, "Corvane.app"}, &why,
                    std::vector<std::string>{"PKEXEC_UID=4294967295x"}),
            1);
  EXPECT_NE(why.find("invoking user id is not a number"), std::string::npos) << why;
}

// Started by anybody but root (directly, not through pkexec), the helper does nothing.
TEST_F(InstallHelper, AnOrdinaryUserStartingItDirectlyIsRefused) {
  const std::string copy = userFolder + "/corvane-install-helper";
  fs::copy_file(installHelperProgram(), copy);
  ::chmod(copy.c_str(), 0755);
  const std::string command =
      "env -i PKEXEC_UID=0 setpriv --reuid=" + std::to_string(kNobody) + " --regid=" +
      std::to_string(kNobody) + " --clear-groups " +
      NPPrivilegeHelper::commandLine(copy, {destination, archive, parent, digest, "Corvane.app"});
  std::string why;
  EXPECT_EQ(testsupport::run(command + " 2>&1", &why), 1);
  EXPECT_NE(why.find("must be started by pkexec or by root"), std::string::npos) << why;
  expectUntouched("started by nobody");
}

// Staging folders a killed run left (root's, no helper holding them) go; anything else stays.
TEST_F(InstallHelper, RemovesItsOwnEarlierStagingFolders) {
  const std::string left = parent + "/.Install.Ab3dEf12";
  testsupport::writeFile(left + "/unpacked/Corvane.app/Contents/Info.plist", kInfoPlist);
  std::string deep = left + "/deep";
  for (int i = 0; i < 300; ++i) deep += "/d";
  fs::create_directories(deep);
  const std::string held = parent + "/.Install.Held1234";
  fs::create_directories(held);
  const int heldFd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(::flock(heldFd, LOCK_EX), 0) << "a helper that is still running";
  const std::string users = parent + "/.Install.Nobody12";
  fs::create_directories(users);
  ASSERT_EQ(::chown(users.c_str(), kNobody, kNobody), 0);
  const std::string otherShape = parent + "/.Install.short";
  fs::create_directories(otherShape);

  std::string why;
  ASSERT_EQ(install(&why), 0) << why;
  EXPECT_NE(why.find("removed " + left), std::string::npos) << why;
  std::vector<std::string> rest = leftovers();
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{".Install.Held1234", ".Install.Nobody12",
                                            ".Install.short"}));
  ::close(heldFd);
}

// An archive larger than the Applications folder's file system can hold is refused before
// root writes it; a package whose contents do not fit fails without leaving anything behind.
TEST_F(InstallHelper, WhatDoesNotFitIsRefusedAndLeavesNothing) {
  if (!canMount()) GTEST_SKIP() << "no private mount namespace: cannot mount a small tmpfs";
  ScopedTmpfs small(work() + "/small", "2m");
  ASSERT_TRUE(small.mounted());
  ::chmod(small.path().c_str(), 0755);
  const std::string target = small.path() + "/Corvane.app";
  makeBundle(target, "com.norvale.corvane", "1.0");
  // Entries are stored as they are: the archive is as large as its contents.
  const std::string noise(3u << 20, 'n');
  struct Case {
    const char* what;
    std::string archive;
    const char* reason;
  } cases[] = {
      {"an archive larger than the free space",
       bundleZip().file("Corvane.app/Contents/noise", noise).write(userFolder + "/large.zip"),
       "does not fit in " },
      {"contents larger than the free space",
       [&] {
         const std::string folder = userFolder + "/bomb";
         makeBundle(folder + "/Corvane.app", "com.norvale.corvane", "2.0");
         testsupport::writeFile(folder + "/Corvane.app/Contents/zeros", std::string(8u << 20, '\0'));
         return makeZip(userFolder + "/bomb.zip", folder, {"Corvane.app"});
       }(),
       "cannot unpack the archive"},
  };
  for (const auto& c : cases) {
    ::chmod(c.archive.c_str(), 0644);
    std::string why;
    EXPECT_EQ(install({target, c.archive, small.path(), "md5:" + md5Of(c.archive), "Corvane.app"},
                      &why, std::vector<std::string>{"CORVANE_APPLICATIONS_DIR=" + small.path()}),
              1)
        << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(bundleVersion(target), "1.0") << c.what;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(small.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Corvane.app"}) << c.what << ": no staging folder";
  }
}

// The user flips the archive for a link to a root-only archive (RENAME_EXCHANGE) while the
// helper runs: root installs the verified archive or nothing, never the other one.
TEST_F(InstallHelper, AnArchiveFlippedDuringTheInstallationIsNeverTrusted) {
  const std::string secret = packageOf("secret", [](const std::string& b) {
    testsupport::writeFile(b + "/Contents/Resources/secret.txt", "root only");
  });
  ::chmod(secret.c_str(), 0600);
  const std::string link = userFolder + "/flip";
  fs::create_symlink(secret, link);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    while (!stop) ::renameat2(AT_FDCWD, archive.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  const std::vector<std::string> nobody = {"PKEXEC_UID=" + std::to_string(kNobody),
                                           "CORVANE_APPLICATIONS_DIR=" + parent};
  const auto verified = treeListing(userFolder + "/verified/Corvane.app");
  int installed = 0;
  for (int i = 0; i < 40; ++i) {
    // Half the tries name the root-only archive's digest, as an attacker who knew it would.
    const std::string tagged = i % 2 ? "md5:" + md5Of(secret) : digest;
    if (install({destination, archive, parent, tagged, "Corvane.app"}, nullptr, nobody) == 0) {
      ++installed;
      EXPECT_EQ(treeListing(destination), verified) << "try " << i;
    }
    EXPECT_FALSE(exists(destination + "/Contents/Resources/secret.txt")) << "try " << i;
  }
  stop = true;
  flipper.join();
  EXPECT_TRUE(leftovers().empty());
  RecordProperty("installed", installed);
}

}  // namespace
}  // namespace updatetest
