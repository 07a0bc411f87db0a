// The installer's self-update: the swap of its own bundle, the relaunch, and its failures.
#include <filesystem>
#include <thread>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/ShellQuote.h"
#include "Platform/System/Translocation.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

// What the engine's callbacks reported during one self-update. The progress entries are in the
// order received, each with its optional information.
struct SelfUpdateOutcome {
  std::vector<std::pair<float, std::optional<foundation::Dictionary>>> progress;
  foundation::ErrorPtr error;
  // Set last by the completion callback; update() waits for it.
  bool completed = false;
};

// The file to which the launched program writes its arguments. waitForInstallerLaunch() polls it,
// and a test that launches more than once removes it in between.
std::string launchLog() {
  return NPUpdateHelper::supportFolder() + "/launch-arguments.txt";
}

// Builds installer bundles, serves a newer one, runs the update on the engine and reads back what
// the relaunched program recorded.
class SelfUpdate : public UpdateTest {
 protected:
  // These settings belong to the whole process, so they are put back after each test; otherwise
  // the translocation test would change the ones that run after it.
  void TearDown() override {
    sys::setSecurityFrameworkPath(std::nullopt);
    unsetenv("CORVANE_TEST_TRANSLOCATED");
    unsetenv("CORVANE_TEST_ORIGINAL");
    NPUpdateHelper::setWindowLayerVersionNumber(2000);
    UpdateTest::TearDown();
  }

  // An installer bundle at path, version 1.0.0, that runs the sample application's program under
  // the installer's name (it records its arguments and waits).
  void makeInstaller(const std::string& path, const std::string& version) {
    // Makes the call repeatable for the same path: copy_file() fails when its target already
    // exists.
    fs::remove_all(path);
    makeBundle(path, NPInstallerBundleIdentifier, version, "Corvane Installer");
    fs::copy_file(sampleAppBundle() + "/Contents/MacOS/Corvane",
                  path + "/Contents/MacOS/Corvane Installer");
  }

  // Serves a zip of a new installer bundle (version 1.1.0) at /installer.zip.
  void serveNewInstaller() {
    const std::string dir = testsupport::makeTempDir("new-installer");
    makeInstaller(dir + "/Corvane Installer.app", "1.1.0");
    server().putFile("/installer.zip",
                     makeZip(dir + "/installer.zip", dir, {"Corvane Installer.app"}));
  }

  // Publishes a manifest for version 1.1.0 and makes a new engine that has read it; extra holds
  // the keys a failure case wants different. It must run before update(), which works on engine_.
  // In update(installerSection()) that holds, because the argument is evaluated before the body
  // starts.
  std::shared_ptr<NPINISection> installerSection(
      const std::map<std::string, std::string>& extra = {}) {
    engine_ =
        engineWithManifest(manifest({{"Mac_Installer_Taven_1.1.0", "/installer.zip", extra}}));
    return engine_->INI()->sectionWithName("Mac_Installer_Taven_1.1.0");
  }

  // Runs one self-update to its end and returns what was reported. The callbacks share the outcome
  // by pointer, so one that arrives after the wait has timed out still writes to live memory.
  SelfUpdateOutcome update(std::shared_ptr<NPINISection> section) {
    auto outcome = std::make_shared<SelfUpdateOutcome>();
    // Fixed numbers make the new window's place independent of the screen. With a margin of 24 the
    // tests expect x = 1920 - 480 - 24 = 1416 and y = 1055 - 360 - 25 - 24 = 646.
    engine_->setRelaunchGeometryProvider(
        [] { return NPUpdateHelper::RelaunchGeometry{480, 360, 0, 0, 1920, 1055, 25}; });
    engine_->updateInstaller(
        section,
        [outcome](float p, const std::optional<foundation::Dictionary>& info) {
          outcome->progress.emplace_back(p, info);
        },
        [outcome](const foundation::Value& result, foundation::ErrorPtr error) {
          EXPECT_TRUE(result.isNull());
          outcome->error = error;
          outcome->completed = true;
        });
    EXPECT_TRUE(mainLoop().runUntil([&] { return outcome->completed; }, std::chrono::seconds(60)));
    // Lets work that is still queued on the main loop run before the outcome is copied.
    mainLoop().drain();
    return *outcome;
  }

  // Runs the installer from path.
  void runFrom(const std::string& path) {
    // The bundle is made anew at version 1.0.0, then declared to be the running one, which is what
    // the engine replaces.
    makeInstaller(path, "1.0.0");
    foundation::Bundle::setMainBundlePath(path);
  }

  // The relaunched installer's line; an application started by an earlier test's launch script
  // may write its own lines (with its start date) into the same log.
  std::string waitForInstallerLaunch() {
    // Only text up to a newline counts, so a half-written line is read again in the next round.
    // After 200 rounds of 50 ms, about 10 s, the result is empty, which fails the caller's
    // comparison.
    for (int i = 0; i < 200; ++i) {
      std::string text = testsupport::readFile(launchLog());
      for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
           start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.find("-InstallerLaunchDate") == std::string::npos) return line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Made by installerSection() and kept as a member, so that it outlives the callbacks and can
  // still be asked about its state after the update.
  std::shared_ptr<NPUpdateHelper> engine_;
};

// Does the same swap in two places: a folder whose name a shell would split or expand, and, where
// mounting is possible, a tmpfs. rename() does not work across file systems, so the second shows
// that the swap copes with a package unpacked elsewhere.
TEST_F(SelfUpdate, SwapsTheBundleAndRelaunchesIt) {
  std::unique_ptr<ScopedTmpfs> otherFileSystem;
  if (canMount()) otherFileSystem = std::make_unique<ScopedTmpfs>(work() + "/Other FS");
  std::vector<std::string> folders = {work() + "/My 'Apps' $here"};
  if (otherFileSystem && otherFileSystem->mounted()) folders.push_back(otherFileSystem->path());
  serveNewInstaller();
  for (const auto& folder : folders) {
    // The line of the previous round would otherwise be taken for this launch.
    fs::remove(launchLog());
    const std::string bundle = folder + "/Corvane Installer.app";
    runFrom(bundle);
    SelfUpdateOutcome outcome = update(installerSection());
    ASSERT_EQ(outcome.error, nullptr) << folder << ": " << foundation::format("%@", outcome.error);
    EXPECT_EQ(bundleVersion(bundle), "1.1.0") << folder;
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"Corvane Installer.app"})
        << "no hidden copy is left";

    // Download progress up to one half, then 0.7 and 0.9 while updating, then 1.0 without info.
    ASSERT_GE(outcome.progress.size(), 4u);
    // The last four reports have fixed values and everything before them is download progress.
    // With n = 6 the loop covers entries 0 to 2, and entry 2 must also be exactly 0.5. Writing i +
    // 3 < n avoids an unsigned n - 3 that could wrap.
    const auto n = outcome.progress.size();
    for (std::size_t i = 0; i + 3 < n; ++i) {
      EXPECT_LE(outcome.progress[i].first, 0.5f);
      EXPECT_EQ(outcome.progress[i].second->string("message"),
                NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
    }
    EXPECT_FLOAT_EQ(outcome.progress[n - 4].first, 0.5f);
    EXPECT_FLOAT_EQ(outcome.progress[n - 3].first, 0.7f);
    EXPECT_FLOAT_EQ(outcome.progress[n - 2].first, 0.9f);
    EXPECT_EQ(outcome.progress[n - 2].second->string("message"),
              NPLocalizedString("IDS_INSTALLER_UPDATING"));
    EXPECT_FLOAT_EQ(outcome.progress[n - 1].first, 1.0f);
    EXPECT_EQ(outcome.progress[n - 1].second, std::nullopt);

    // The new bundle runs, placed 24 points in from the top right, below the menu bar.
    EXPECT_EQ(waitForInstallerLaunch(), "-NPWindowOrigin\t1416\t646") << folder;
    EXPECT_EQ(terminations, 1);
    // The relaunched program waits instead of ending, so it is stopped before its folder goes
    // away, and the counter starts again for the next folder.
    stopLaunched(NPInstallerBundleIdentifier, bundle);
    terminations = 0;
  }
}

// A delta for the running installer's version: the new bundle is built beside the running one
// from it and swapped in; a delta that does not hold gives way to the package in the same run.
TEST_F(SelfUpdate, TakesTheDeltaForTheRunningVersionAndFallsBackToThePackage) {
  serveNewInstaller();
  const std::string dir = testsupport::makeTempDir("installer-delta");
  const std::string bundle = work() + "/Delta Apps/Corvane Installer.app";
  runFrom(bundle);
  testsupport::writeFile(dir + "/installer.zip", server().bytes("/installer.zip"));
  foundation::ErrorPtr error;
  auto unpacked = NPUpdateHelper::unzip(dir + "/installer.zip", &error);
  ASSERT_TRUE(unpacked);
  auto summary = sys::delta::writeDelta(bundle, unpacked->front(), dir + "/i.delta", {}, &error);
  ASSERT_TRUE(summary);
  const std::string delta = testsupport::readFile(dir + "/i.delta");
  EXPECT_LT(delta.size() * 10, server().bytes("/installer.zip").size());
  foundation::SHA256Digest digest;
  digest.update(delta.data(), delta.size());
  const std::map<std::string, std::string> offer{
      {NPTreeSHA256Key, summary->treeSHA256},
      {std::string(NPDeltaKeyPrefix) + "1.0.0", server().url("/i.delta")},
      {std::string(NPDeltaBytesKeyPrefix) + "1.0.0", std::to_string(delta.size())},
      {std::string(NPDeltaSHA256KeyPrefix) + "1.0.0",
       foundation::SHA256Digest::hexString(digest.finish())}};
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged delta" : "the delta");
    fs::remove(launchLog());
    runFrom(bundle);
    std::string served = delta;
    if (damaged) served[served.size() / 2] ^= 1;
    server().put("/i.delta", served);
    foundation::ScopedLogCapture log;
    SelfUpdateOutcome outcome = update(installerSection(offer));
    ASSERT_EQ(outcome.error, nullptr) << foundation::format("%@", outcome.error);
    EXPECT_EQ(sys::delta::treeDigestOfFolder(bundle, nullptr), summary->treeSHA256);
    EXPECT_EQ(folderNames(work() + "/Delta Apps"),
              std::vector<std::string>{"Corvane Installer.app"});
    bool fellBack = false, took = false;
    for (const auto& line : log.messages()) {
      fellBack = fellBack || line.find("failed, taking the full package") != std::string::npos;
      took = took || line.find("takes the delta of Mac_Installer_Taven_1.1.0 from 1.0.0") !=
                         std::string::npos;
    }
    EXPECT_TRUE(took);
    EXPECT_EQ(fellBack, damaged);
    EXPECT_FLOAT_EQ(outcome.progress.back().first, 1.0f);
    EXPECT_EQ(waitForInstallerLaunch(), "-NPWindowOrigin\t1416\t646");
    stopLaunched(NPInstallerBundleIdentifier, bundle);
    terminations = 0;
  }
}

// An installer in a folder the user may not write: the swap is refused (513) and the helper
// installs the verified package with administrator rights, as for the application.
TEST_F(SelfUpdate, AFolderTheUserMayNotWriteIsUpdatedWithPrivilege) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  ScopedTmpfs apps(work() + "/Read Only Installer Apps");
  ASSERT_TRUE(apps.mounted());
  const std::string bundle = apps.path() + "/Corvane Installer.app";
  runFrom(bundle);
  addInstallHelper(bundle);
  ASSERT_TRUE(apps.setReadOnly(true));
  serveNewInstaller();
  useElevationStandIn(apps.administratorScript());
  SelfUpdateOutcome outcome = update(installerSection());
  ASSERT_EQ(outcome.error, nullptr) << foundation::format("%@", outcome.error);
  EXPECT_EQ(bundleVersion(bundle), "1.1.0");
  EXPECT_EQ(folderNames(apps.path()), std::vector<std::string>{"Corvane Installer.app"});
  EXPECT_EQ(waitForInstallerLaunch(), "-NPWindowOrigin\t1416\t646");
  stopLaunched(NPInstallerBundleIdentifier, bundle);
}

// The same folder with a delta on offer: root builds the new installer from its own copy of the
// delta and the running bundle, one authorization; should the bundle change before root builds,
// root refuses the delta and the package follows through the helper in the same self-update.
TEST_F(SelfUpdate, AFolderTheUserMayNotWriteTakesTheDeltaThroughTheHelper) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  serveNewInstaller();
  const std::string dir = testsupport::makeTempDir("installer-root-delta");
  testsupport::writeFile(dir + "/installer.zip", server().bytes("/installer.zip"));
  for (const bool changedForRoot : {false, true}) {
    SCOPED_TRACE(changedForRoot ? "changed before root builds" : "the delta holds");
    // Unpacked anew each time: a self-update removes what it finds in the temporary folder.
    foundation::ErrorPtr error;
    auto unpacked = NPUpdateHelper::unzip(dir + "/installer.zip", &error);
    ASSERT_TRUE(unpacked);
    ScopedTmpfs apps(work() + "/Read Only Installer Apps " + std::to_string(changedForRoot));
    ASSERT_TRUE(apps.mounted());
    const std::string bundle = apps.path() + "/Corvane Installer.app";
    fs::remove(launchLog());
    runFrom(bundle);
    addInstallHelper(bundle);
    auto summary = sys::delta::writeDelta(bundle, unpacked->front(), dir + "/i.delta", {}, &error);
    ASSERT_TRUE(summary) << error->description();
    ASSERT_GE(summary->patchedFiles, 1u);  // Info.plist
    const std::string delta = testsupport::readFile(dir + "/i.delta");
    server().put("/i.delta", delta);
    foundation::SHA256Digest digest;
    digest.update(delta.data(), delta.size());
    ASSERT_TRUE(apps.setReadOnly(true));
    const std::string prompts = dir + "/prompts " + std::to_string(changedForRoot);
    std::string body = "echo asked >> " + sys::shellQuote(prompts) + "\n";
    if (changedForRoot)
      body += "m=" + sys::shellQuote(apps.path()) +
              "\nif [ \"$2\" = --delta ]; then mount -o remount,rw \"$m\" && echo '<!-- -->' >> "
              "\"$m/Corvane Installer.app/Contents/Info.plist\" && mount -o remount,ro \"$m\"; fi\n";
    useElevationStandIn(body + apps.administratorScript());
    foundation::ScopedLogCapture log;
    SelfUpdateOutcome outcome = update(installerSection(
        {{NPTreeSHA256Key, summary->treeSHA256},
         {std::string(NPDeltaKeyPrefix) + "1.0.0", server().url("/i.delta")},
         {std::string(NPDeltaBytesKeyPrefix) + "1.0.0", std::to_string(delta.size())},
         {std::string(NPDeltaSHA256KeyPrefix) + "1.0.0",
          foundation::SHA256Digest::hexString(digest.finish())}}));
    ASSERT_EQ(outcome.error, nullptr) << foundation::format("%@", outcome.error);
    EXPECT_EQ(bundleVersion(bundle), "1.1.0");
    EXPECT_EQ(folderNames(apps.path()), std::vector<std::string>{"Corvane Installer.app"});
    bool rootBuilds = false, refused = false;
    for (const auto& line : log.messages()) {
      rootBuilds = rootBuilds || line.find("needs administrator rights: root builds") !=
                                     std::string::npos;
      refused = refused || line.find("root refused the delta") != std::string::npos;
    }
    EXPECT_TRUE(rootBuilds);
    EXPECT_EQ(refused, changedForRoot);
    const std::string asked = testsupport::readFile(prompts);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), changedForRoot ? 2 : 1);
    EXPECT_EQ(waitForInstallerLaunch(), "-NPWindowOrigin\t1416\t646");
    stopLaunched(NPInstallerBundleIdentifier, bundle);
  }
}

// Putting the new installer in place fails after it was moved beside the old one (the bundle is
// a mount point here, which no rename moves): the self-update reports that failure and does not
// relaunch, and the old installer stays whole and runnable, with nothing of the new one beside it.
TEST_F(SelfUpdate, ASwapThatFailsIsReportedAndLeavesAWorkingInstaller) {
  if (!canMount()) GTEST_SKIP() << "no private mount namespace: cannot pin the bundle here";
  const std::string folder = work() + "/Pinned Apps";
  const std::string bundle = folder + "/Corvane Installer.app";
  fs::create_directories(bundle);
  ScopedTmpfs pinned(bundle);
  ASSERT_TRUE(pinned.mounted());
  makeBundle(bundle, NPInstallerBundleIdentifier, "1.0.0", "Corvane Installer");
  fs::copy_file(sampleAppBundle() + "/Contents/MacOS/Corvane",
                bundle + "/Contents/MacOS/Corvane Installer");
  foundation::Bundle::setMainBundlePath(bundle);
  serveNewInstaller();

  SelfUpdateOutcome outcome = update(installerSection());
  ASSERT_TRUE(outcome.error) << "a swap that did not happen is no success";
  EXPECT_EQ(outcome.error->domain(), foundation::NSCocoaErrorDomain)
      << foundation::format("%@", outcome.error);
  EXPECT_FLOAT_EQ(outcome.progress.back().first, 1.0f);
  EXPECT_EQ(terminations, 0) << "no relaunch of the old installer";
  EXPECT_EQ(bundleVersion(bundle), "1.0.0");
  EXPECT_TRUE(fs::is_regular_file(bundle + "/Contents/MacOS/Corvane Installer"));
  EXPECT_EQ(folderNames(folder), std::vector<std::string>{"Corvane Installer.app"})
      << "no hidden copy is left";
  EXPECT_FALSE(engine_->updating());
}

TEST_F(SelfUpdate, FailuresLeaveTheOldBundleInPlace) {
  const std::string emptyDir = testsupport::makeTempDir("empty");
  makeEmptyZip(emptyDir + "/e.zip");
  const std::string plainDir = testsupport::makeTempDir("plain");
  testsupport::writeFile(plainDir + "/README.txt", "not a bundle");
  makeZip(plainDir + "/p.zip", plainDir, {"README.txt"});
  serveNewInstaller();
  server().putFile("/empty.zip", emptyDir + "/e.zip");
  server().putFile("/plain.zip", plainDir + "/p.zip");

  struct Case {
    const char* what;
    std::map<std::string, std::string> extra;
    std::string domain;
    long code;
  } cases[] = {
      {"download fails",
       {{"URL", server().url("/fail/500")}},
       NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorPackageUnavailable},
      // The publisher's fault, not the network's: code 5, as in the section run.
      {"no URL", {{"URL", ""}}, "NPUpdateHelperErrorDomain", 5},
      {"another scheme", {{"URL", "ftp://127.0.0.1/i.zip"}}, "NPUpdateHelperErrorDomain", 5},
      {"wrong digest",
       {{"MD5", "0123456789abcdef0123456789abcdef"}},
       "NPUpdateHelperErrorDomain",
       1},
      {"unpacks to nothing",
       {{"URL", server().url("/empty.zip")}, {"MD5", md5Of(emptyDir + "/e.zip")}, {"Bytes", ""}},
       foundation::NSCocoaErrorDomain,
       foundation::NSFileReadCorruptFileError},
      {"holds no bundle",
       {{"URL", server().url("/plain.zip")}, {"MD5", md5Of(plainDir + "/p.zip")}, {"Bytes", ""}},
       foundation::NSCocoaErrorDomain,
       foundation::NSFileReadCorruptFileError},
      {"damaged",
       {{"URL", server().url("/damaged.zip")},
        {"MD5", md5Of(testsupport::sourceDir() + "/tests/data/damaged.zip")},
        {"Bytes", ""}},
       foundation::NSCocoaErrorDomain,
       foundation::NSFileReadCorruptFileError},
  };
  server().putFile("/damaged.zip", testsupport::sourceDir() + "/tests/data/damaged.zip");
  const std::string bundle = work() + "/Apps/Corvane Installer.app";
  runFrom(bundle);
  for (const auto& c : cases) {
    SelfUpdateOutcome outcome = update(installerSection(c.extra));
    ASSERT_TRUE(outcome.error) << c.what;
    EXPECT_EQ(outcome.error->domain(), c.domain) << c.what;
    EXPECT_EQ(outcome.error->code(), c.code) << c.what;
    EXPECT_FLOAT_EQ(outcome.progress.back().first, 1.0f) << c.what;
    EXPECT_EQ(bundleVersion(bundle), "1.0.0") << c.what;
    EXPECT_EQ(folderNames(work() + "/Apps"), std::vector<std::string>{"Corvane Installer.app"})
        << c.what;
    EXPECT_EQ(terminations, 0) << c.what << ": no relaunch";
    EXPECT_FALSE(engine_->updating());
  }
}

TEST_F(SelfUpdate, ReplacesTheRealLocationOfATranslocatedInstaller) {
  const std::string translocated = work() + "/AppTranslocation/X1/d/Corvane Installer.app";
  const std::string original = work() + "/Real Apps/Corvane Installer.app";
  makeInstaller(original, "1.0.0");
  serveNewInstaller();
  sys::setSecurityFrameworkPath(CORVANE_UPDATE_TRANSLOCATION_STANDIN);
  setenv("CORVANE_TEST_TRANSLOCATED", translocated.c_str(), 1);
  setenv("CORVANE_TEST_ORIGINAL", original.c_str(), 1);

  // A window layer too old to translocate is not asked: the running path is replaced.
  struct Case {
    // At window layer 2000 the original is replaced and the running copy stays; at 1404.9 it is
    // the other way round.
    double windowLayer;
    std::string replaced, untouched;
  } cases[] = {{2000, original, translocated}, {1404.9, translocated, original}};
  for (const auto& c : cases) {
    fs::remove_all(translocated);
    // Both bundles go back to 1.0.0 in each round, so a 1.1.0 found afterwards can only come from
    // this round's swap.
    makeInstaller(translocated, "1.0.0");
    makeInstaller(original, "1.0.0");
    foundation::Bundle::setMainBundlePath(translocated);
    NPUpdateHelper::setWindowLayerVersionNumber(c.windowLayer);
    SelfUpdateOutcome outcome = update(installerSection());
    ASSERT_EQ(outcome.error, nullptr);
    EXPECT_EQ(bundleVersion(c.replaced), "1.1.0") << c.windowLayer;
    EXPECT_EQ(bundleVersion(c.untouched), "1.0.0") << c.windowLayer;
    stopLaunched(NPInstallerBundleIdentifier, c.replaced);
  }
}

}  // namespace
}  // namespace updatetest
