// Bundles: information of a bundle at a path, resources, and the main bundle of a program that
// runs from inside one.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Lays out the folders of a bundle, writes info as its Info.plist and returns the bundle's path
// for further use. No executable is created, even if info names one. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string makeBundle(const std::string& at, const Dictionary& info) {
  fs::create_directories(at + "/Contents/MacOS");
  fs::create_directories(at + "/Contents/Resources");
  EXPECT_TRUE(PropertyList::writeFile(Value(info), at + "/Contents/Info.plist"));
  return at;
}

TEST(Bundle, ReadsTheInformationOfABundleAtAPath) {
  std::string root = testsupport::makeTempDir("bundle");
  // Count is a number on purpose: the lookup by key below must not hand it out as text.
  makeBundle(root + "/Backup.plexoplugin",
             {{"CFBundleIdentifier", Value("com.norvale.corvane.backup")},
              {"CFBundleVersion", Value("1.4.2")},
              {"CFBundleExecutable", Value("Backup")},
              {"Count", Value(3)}});
  testsupport::writeFile(root + "/Backup.plexoplugin/Contents/Resources/PlexoUserDefaults.plist",
                         "<plist/>");
  auto b = Bundle::bundleWithPath(root + "/Backup.plexoplugin");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundlePath(), root + "/Backup.plexoplugin");
  EXPECT_EQ(b->bundleIdentifier(), "com.norvale.corvane.backup");
  EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleVersion"), "1.4.2");
  EXPECT_FALSE(b->objectForInfoDictionaryKey("Count")) << "only texts";
  EXPECT_FALSE(b->objectForInfoDictionaryKey("Missing"));
  EXPECT_EQ(b->resourcePath(), root + "/Backup.plexoplugin/Contents/Resources");
  // Built from CFBundleExecutable alone; no such file exists in this bundle. pathForResource
  // differs: it finds the file written above and gives nothing for the missing Install.sh.
  EXPECT_EQ(b->executablePath(), root + "/Backup.plexoplugin/Contents/MacOS/Backup");
  EXPECT_EQ(b->pathForResource("PlexoUserDefaults", "plist"),
            root + "/Backup.plexoplugin/Contents/Resources/PlexoUserDefaults.plist");
  EXPECT_FALSE(b->pathForResource("Install", "sh"));
}

TEST(Bundle, ReadsABinaryInfoPlist) {
  std::string root = testsupport::makeTempDir("bundle");
  fs::create_directories(root + "/Bin.app/Contents");
  // The binary property list takes the place of a written one; the reader has to recognise the
  // format from the content, as the file name is the same.
  fs::copy_file(testsupport::sourceDir() + "/tests/data/binary-sample.plist",
                root + "/Bin.app/Contents/Info.plist");
  auto b = Bundle::bundleWithPath(root + "/Bin.app");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.example.binary");
  // A missing executable name gives an empty path, whereas a missing identifier gives an empty
  // optional.
  EXPECT_EQ(b->executablePath(), "") << "no CFBundleExecutable";
}

TEST(Bundle, NoBundleWithoutADictionaryInfoPlist) {
  std::string root = testsupport::makeTempDir("bundle");
  fs::create_directories(root + "/Empty.app/Contents");
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/Empty.app")) << "missing Info.plist";
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/Nothing.app")) << "no folder";
  testsupport::writeFile(root + "/File.app", "x");
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/File.app")) << "a file";
  fs::create_directories(root + "/List.app/Contents");
  // A valid property list whose root is an array: it parses, but it cannot supply keys and values.
  ASSERT_TRUE(
      PropertyList::writeFile(Value(Array{Value("a")}), root + "/List.app/Contents/Info.plist"));
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/List.app")) << "root is a list";
  // The text breaks off inside the key element, so there is nothing complete to parse.
  testsupport::writeFile(root + "/Bad.app/Contents/Info.plist", "<plist><dict><key>a");
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/Bad.app")) << "corrupt";
}

// The answer comes from the shape of the path; the test creates none of these files. The
// executable must lie in Contents/MacOS, with a bundle folder above that.
TEST(Bundle, FindsTheBundleOfAnExecutable) {
  EXPECT_EQ(Bundle::bundlePathForExecutable(
                "/opt/Corvane Installer.app/Contents/MacOS/corvane-installer"),
            "/opt/Corvane Installer.app");
  EXPECT_FALSE(Bundle::bundlePathForExecutable("/usr/bin/corvane-installer"));
  EXPECT_FALSE(Bundle::bundlePathForExecutable("/x/Contents/bin/exe"));
  // Here the layout is right, but nothing is left in front of Contents to be the bundle.
  EXPECT_FALSE(Bundle::bundlePathForExecutable("/Contents/MacOS/exe"));
  EXPECT_FALSE(Bundle::bundlePathForExecutable("exe"));
}

TEST(Bundle, MainBundleOfAProgramInsideABundle) {
  std::string root = testsupport::makeTempDir("bundle");
  std::string app = makeBundle(
      root + "/Probe.app",
      {{"CFBundleIdentifier", Value("com.norvale.probe")}, {"CFBundleExecutable", Value("probe")}});
  // The main bundle depends on where the running executable lies, so a separate probe program is
  // copied into the bundle and run from there.
  fs::copy_file(FOUNDATION_BUNDLE_PROBE, app + "/Contents/MacOS/probe");
  // Sets read, write and execute for the owner, so the copy can be started whatever mode it got.
  fs::permissions(app + "/Contents/MacOS/probe", fs::perms::owner_all);
  std::string out;
  ASSERT_EQ(testsupport::run("'" + app + "/Contents/MacOS/probe'", &out), 0);
  EXPECT_EQ(out, app + "\ncom.norvale.probe\n" + app + "/Contents/Resources\n");

  // Started through a symbolic link, it still finds the bundle the executable lies in.
  fs::create_symlink(app + "/Contents/MacOS/probe", root + "/probe-link");
  // The link lies next to the bundle, not in it. Going by the path used to start the program would
  // miss Probe.app.
  ASSERT_EQ(testsupport::run("'" + root + "/probe-link'", &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), app);

  // Outside a bundle: the executable's folder, without information.
  ASSERT_EQ(testsupport::run(std::string("'") + FOUNDATION_BUNDLE_PROBE + "'", &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), path::deletingLastComponent(FOUNDATION_BUNDLE_PROBE));
  // "(none)" is what the probe prints for a missing identifier; the line breaks around it make
  // sure that it is a whole line.
  EXPECT_NE(out.find("\n(none)\n"), std::string::npos);
}

TEST(Bundle, MainBundleCanBeChosen) {
  std::string root = testsupport::makeTempDir("bundle");
  makeBundle(root + "/Chosen.app", {{"CFBundleIdentifier", Value("com.norvale.chosen")}});
  // The chosen main bundle is shared by the whole process, so its path is kept here and set again
  // at the end for the tests that follow.
  auto before = Bundle::mainBundle();
  Bundle::setMainBundlePath(root + "/Chosen.app");
  EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.norvale.chosen");
  // bundleWithPath gives nothing for a missing folder, but a chosen main bundle keeps its path and
  // merely has no information.
  Bundle::setMainBundlePath(root + "/NotThere.app");
  EXPECT_EQ(Bundle::mainBundle()->bundlePath(), root + "/NotThere.app");
  EXPECT_FALSE(Bundle::mainBundle()->bundleIdentifier());
  Bundle::setMainBundlePath(before->bundlePath());
}

}  // namespace
