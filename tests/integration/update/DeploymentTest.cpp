// deploy, deployApp and the installer settings file, called directly.
#include <sys/stat.h>

#include <filesystem>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

class Deployment : public UpdateTest {};

// Neither the destination nor its parent folders deep/er exist beforehand, so deploy has to make
// the whole path.
TEST_F(Deployment, MissingDestinationIsMadeThenReplaced) {
  testsupport::writeFile(work() + "/unpacked/Icons/a.svg", "a");
  const std::string destination = work() + "/deep/er/Icons";
  foundation::ErrorPtr error;
  ASSERT_TRUE(NPUpdateHelper::deploy({work() + "/unpacked/Icons"}, destination, &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(testsupport::readFile(destination + "/a.svg"), "a");
  EXPECT_FALSE(exists(work() + "/unpacked/Icons")) << "moved, not copied";
}

// Three sources go in order and only the middle one does not exist. That shows both sides of the
// stop: the first is already in place and is not rolled back, and the third still lies where it
// was.
TEST_F(Deployment, StopsAtTheFirstFailureAndLogsIt) {
  testsupport::writeFile(work() + "/u/First/f", "1");
  const std::string third = testsupport::writeFile(work() + "/u/Third/t", "3");
  const std::string destination = work() + "/Icons";
  // The capture has to exist before deploy runs, or the message would be missed.
  foundation::ScopedLogCapture log;
  foundation::ErrorPtr error;
  EXPECT_FALSE(NPUpdateHelper::deploy(
      {work() + "/u/First", work() + "/u/Missing", work() + "/u/Third"}, destination, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
  EXPECT_TRUE(exists(destination + "/f")) << "what was placed stays placed";
  EXPECT_TRUE(exists(third)) << "later sources are not touched";
  auto messages = log.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    // Searching from position 0 makes this a prefix test. The error's own text follows the prefix
    // and is left open.
    return m.rfind("Failed to replaceItemAtPath:" + destination + " withItemAtPath:" + work() +
                       "/u/Missing with error:",
                   0) == 0;
  }));
}

// Three deployments share one settings file: a failed one leaves it unchanged, the first success
// adds the brand, and the next success finds the brand there and does not write again.
TEST_F(Deployment, ApplicationDeploymentRecordsTheBrandOnlyWhenNeeded) {
  const std::string settings = NPUpdateHelper::installerSettingsPath();
  fs::create_directories(fs::path(settings).parent_path());
  // An entry that has nothing to do with the brand, to show that recording the brand keeps what
  // the file already holds.
  ASSERT_TRUE(foundation::PropertyList::writeFile(
      foundation::Value(foundation::Dictionary{{"theme", "dark"}}), settings));

  // No sources: no application package, so it fails and the brand is not recorded either.
  foundation::ErrorPtr error;
  ASSERT_FALSE(NPUpdateHelper::deployApp({}, installedApp(), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), foundation::NSFileReadCorruptFileError);
  EXPECT_EQ(foundation::PropertyList::readDictionary(settings),
            (foundation::Dictionary{{"theme", "dark"}}));

  makeBundle(work() + "/t/Corvane.app", "com.norvale.corvane", "3.9");
  error = nullptr;
  ASSERT_TRUE(NPUpdateHelper::deployApp({work() + "/t/Corvane.app"}, installedApp(), &error));
  auto written = foundation::PropertyList::readDictionary(settings);
  ASSERT_TRUE(written);
  // Comparing the whole dictionary also catches a lost theme or an extra key, not just a missing
  // brand.
  EXPECT_EQ(*written, (foundation::Dictionary{{"theme", "dark"}, {"installer_vendor", "Taven"}}));

  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(settings.c_str(), &before), 0);
  makeBundle(work() + "/u/Corvane.app", "com.norvale.corvane", "4.0");
  ASSERT_TRUE(NPUpdateHelper::deployApp({work() + "/u/Corvane.app"}, installedApp(), &error));
  // The new version proves that this deployment really took place, so the unchanged inode below
  // cannot come from a call that did nothing.
  EXPECT_EQ(bundleVersion(installedApp()), "4.0");
  ASSERT_EQ(::stat(settings.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an atomic write would have made a new file";
}

// Recording the brand rewrites the file: dates it cannot read stay as they stood, and a date with
// an offset keeps its moment.
TEST_F(Deployment, RecordingTheBrandKeepsEveryDate) {
  const std::string settings = NPUpdateHelper::installerSettingsPath();
  fs::create_directories(fs::path(settings).parent_path());
  const char* unreadable[] = {"<date>10000-01-01T00:00:00Z</date>",
                              "<date>-44-03-15T12:00:00Z</date>", "<date></date>",
                              "<date>2024-03-01</date>"};
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  for (std::size_t i = 0; i < std::size(unreadable); ++i)
    text += "<key>kept" + std::to_string(i) + "</key>" + unreadable[i];
  text += "<key>offset</key><date>2024-03-01T14:30:15+02:00</date></dict></plist>\n";
  testsupport::writeFile(settings, text);

  makeBundle(work() + "/d/Corvane.app", "com.norvale.corvane", "4.2");
  foundation::ErrorPtr error;
  ASSERT_TRUE(NPUpdateHelper::deployApp({work() + "/d/Corvane.app"}, installedApp(), &error));
  const std::string written = testsupport::readFile(settings);
  for (const char* element : unreadable)
    EXPECT_NE(written.find(element), std::string::npos) << element << " in\n" << written;
  auto read = foundation::PropertyList::readDictionary(settings);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->string("installer_vendor"), "Taven");
  ASSERT_TRUE(read->get("offset") && read->get("offset")->asDate());
  EXPECT_EQ(read->get("offset")->asDate()->secondsSince1970, 1709296215);
}

// What could not be read may hold what only the application knows (a licence key): it is left
// as it is, and the deployment still succeeds.
TEST_F(Deployment, UnreadableInstallerSettingsAreLeftUntouched) {
  const std::string settings = NPUpdateHelper::installerSettingsPath();
  // The text breaks off inside the dictionary, with no value and no closing tags, so it cannot be
  // parsed as a property list.
  const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>license_key</key>";
  testsupport::writeFile(settings, garbage);
  makeBundle(work() + "/s/Corvane.app", "com.norvale.corvane", "4.1");
  foundation::ErrorPtr error;
  foundation::ScopedLogCapture log;
  ASSERT_TRUE(NPUpdateHelper::deployApp({work() + "/s/Corvane.app"}, installedApp(), &error));
  // The comparison is byte for byte: even a rewrite that kept the key would fail here.
  EXPECT_EQ(testsupport::readFile(settings), garbage);
  // One matching message is enough, and only part of its wording is fixed.
  bool logged = false;
  for (const auto& m : log.messages()) logged |= m.find("left as it is") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The administrator fallback's archive (and with MD5 checks off, a digest of the whole package)
// is asked for only when the plain deployment was refused; then exactly once, and its digest is
// what the privileged step gets.
TEST_F(Deployment, TheFallbacksArchiveIsTakenOnlyWhenTheFallbackRuns) {
  struct Case {
    const char* name;
    bool readOnly;
    int archivesTaken;
    bool deployed;
  };
  const Case cases[] = {
      {"a folder the user may write", false, 0, true},
      {"a refused folder", true, 1, false},
  };
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTmpfs apps(testsupport::makeTempDir("apps"));
    ASSERT_TRUE(apps.mounted());
    useApplicationsFolder(apps.path());
    makeBundle(installedApp(), "com.norvale.corvane", "3.0");
    ASSERT_TRUE(apps.setReadOnly(c.readOnly));
    const std::string unpacked = testsupport::makeTempDir("unpacked");
    makeBundle(unpacked + "/Corvane.app", "com.norvale.corvane", "3.1");
    const std::string recorded = work() + "/elevated-" + std::to_string(c.readOnly);
    // Plays an administrator who refuses: records what it was given and fails.
    useElevationStandIn("printf '%s\\n' \"$@\" >" + recorded + "\nexit 1");

    int taken = 0;
    const std::string digest = "md5:0123456789abcdef0123456789abcdef";
    foundation::ErrorPtr error;
    const bool deployed = NPUpdateHelper::deployApp(
        {unpacked + "/Corvane.app"}, installedApp(),
        [&]() -> std::optional<NPUpdateHelper::PackageArchive> {
          ++taken;
          return NPUpdateHelper::PackageArchive{work() + "/package.zip", digest};
        },
        &error);
    EXPECT_EQ(deployed, c.deployed) << foundation::format("%@", error);
    EXPECT_EQ(taken, c.archivesTaken);
    EXPECT_EQ(bundleVersion(installedApp()), c.deployed ? "3.1" : "3.0");
    if (c.archivesTaken > 0)
      EXPECT_NE(testsupport::readFile(recorded).find(digest), std::string::npos)
          << testsupport::readFile(recorded);
    else
      EXPECT_FALSE(exists(recorded)) << "no privileged step";
  }
}

}  // namespace
}  // namespace updatetest
