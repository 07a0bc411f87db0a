// The section update run with delta offers: the application and a module built from the
// installed bundle and a delta, and every way a delta can fail falling back to the full package
// in the same run. Whichever way it went, the installed tree is the full package's, byte for
// byte (modes, links and empty folders included), and the run reports no error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPModuleReport.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/Delta/DeltaFormat.h"
#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

const std::string kApp = "Mac_Application_3.1.0.12";

std::string sha256(const std::string& bytes) {
  foundation::SHA256Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::SHA256Digest::hexString(digest.finish());
}

bool logged(const foundation::ScopedLogCapture& log, const std::string& part) {
  for (const auto& line : log.messages())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The old release (3.0) and the new one (the sample app as 3.1.0.12 with a changed program, a
// file more, a link, an empty folder and a file that went), zipped; the installed copy is the old
// one as the installer unpacked it, the delta made between the two as unpacked.
class DeltaRun : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    const std::string dir = testsupport::makeTempDir("releases");
    auto& fm = foundation::FileManager::defaultManager();
    fs::create_directories(dir + "/old");
    fs::create_directories(dir + "/new");
    fm.copyItemAtPath(sampleAppBundle(), dir + "/old/Corvane.app");
    ASSERT_EQ(testsupport::run(
                  "cd '" + dir +
                  "/old/Corvane.app/Contents' && sed -i "
                  "'s#<string>3.1.0.12</string>#<string>3.0</string>#' Info.plist &&"
                  " echo gone > Resources/old-notes.txt && echo same > Resources/strings.txt"),
              0);
    fm.copyItemAtPath(sampleAppBundle(), dir + "/new/Corvane.app");
    ASSERT_EQ(
        testsupport::run("cd '" + dir +
                         "/new/Corvane.app/Contents' && echo new > "
                         "Resources/notes.txt && echo same > Resources/strings.txt && mkdir "
                         "Resources/empty && ln -s notes.txt "
                         "Resources/current && printf 'patched' >> MacOS/Corvane && chmod 700 "
                         "Resources/notes.txt"),
        0);
    oldZip_ = makeZip(dir + "/old.zip", dir + "/old", {"Corvane.app"});
    newZip_ = makeZip(dir + "/new.zip", dir + "/new", {"Corvane.app"});
    foundation::ErrorPtr error;
    auto oldItems = NPUpdateHelper::unzip(oldZip_, &error);
    auto newItems = NPUpdateHelper::unzip(newZip_, &error);
    ASSERT_TRUE(oldItems && newItems);
    fullTree_ = *sys::delta::treeDigestOfFolder(newItems->front(), nullptr);
    // Out of the temporary folder, whose unpack folders a run removes as leftovers.
    fullTreeFolder_ = dir + "/full.app";
    fs::rename(newItems->front(), fullTreeFolder_);
    auto summary =
        sys::delta::writeDelta(oldItems->front(), fullTreeFolder_, dir + "/d.delta", {}, &error);
    ASSERT_TRUE(summary) << error->description();
    ASSERT_EQ(summary->treeSHA256, fullTree_);
    ASSERT_EQ(summary->patchedFiles, 2u);  // the program and Info.plist
    delta_ = testsupport::readFile(dir + "/d.delta");
    // Where the delta names the patched program's digest.
    auto tree = sys::delta::listTree(fullTreeFolder_, nullptr);
    for (const auto& entry : *tree)
      if (entry.path.starts_with("Contents/MacOS/"))
        patchedDigestOffset_ = delta_.find(sys::delta::format::bytesOfHex(entry.sha256));
    ASSERT_NE(patchedDigestOffset_, std::string::npos);
    // Installed as an installer installs it: unpacked from the old package.
    fs::rename(oldItems->front(), installedApp());
    server().putFile("/app.zip", newZip_);
  }

 public:
  using UpdateTest::installedApp;
  const std::string& delta() const { return delta_; }
  std::size_t patchedDigestOffset() const { return patchedDigestOffset_; }
  void serve(const std::string& path, const std::string& bytes) { server().put(path, bytes); }
  std::string url(const std::string& path) { return server().url(path); }

  // The application section offering the delta served at /d.delta (from 3.0 unless said).
  std::string manifestOffering(const std::string& delta,
                               std::map<std::string, std::string> keys = {},
                               const std::string& from = "3.0") {
    server().put("/d.delta", delta);
    std::map<std::string, std::string> extra{
        {NPTreeSHA256Key, fullTree_},
        {NPDeltaKeyPrefix + from, server().url("/d.delta")},
        {NPDeltaBytesKeyPrefix + from, std::to_string(delta.size())},
        {NPDeltaSHA256KeyPrefix + from, sha256(delta)}};
    for (auto& [k, v] : keys) extra[k] = v;
    return manifest({{kApp, "/app.zip", extra}});
  }

 protected:
  std::string oldZip_, newZip_, fullTree_, fullTreeFolder_, delta_;
  std::size_t patchedDigestOffset_ = std::string::npos;
};

struct DeltaCase {
  std::string what;
  // Makes the manifest (and changes what is installed or served) for the row.
  std::function<std::string(DeltaRun&)> prepare;
  bool deltaTaken;  // false: the full package must have been installed after a fallback or
                    // without any delta attempted
  std::string logPart;
};

class DeltaRunRows : public DeltaRun, public testing::WithParamInterface<DeltaCase> {};

TEST_P(DeltaRunRows, InstallsTheFullPackagesTreeEitherWay) {
  const std::string text = GetParam().prepare(*this);
  foundation::ScopedLogCapture log;
  RunOutcome run = runUpdate(engineWithManifest(text));
  ASSERT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_EQ(sys::delta::treeDigestOfFolder(installedApp(), nullptr), fullTree_);
  EXPECT_FLOAT_EQ(run.maxProgress(), 1.0f);
  // The bar counts what is downloaded: the delta's bytes, and the package's after a fallback,
  // so it is full when the last download ends, not only at the end of the run.
  float downloaded = 0;
  for (const auto& [value, info] : run.progress)
    if (info.string("message") == NPLocalizedString("IDS_INSTALLER_DOWNLOADING"))
      downloaded = std::max(downloaded, value);
  EXPECT_FLOAT_EQ(downloaded, 1.0f);
  EXPECT_EQ(logged(log, "failed, taking the full package"),
            !GetParam().deltaTaken && logged(log, "takes the delta"));
  EXPECT_EQ(logged(log, "built " + foundation::SearchPaths::temporaryDirectory()),
            GetParam().deltaTaken);
  if (!GetParam().logPart.empty()) {
    EXPECT_TRUE(logged(log, GetParam().logPart)) << GetParam().logPart << " not in:\n"
                                                 << testing::PrintToString(log.messages());
  }
  for (const auto& name : fs::directory_iterator(applicationsFolder()))
    EXPECT_EQ(name.path().filename(), "Corvane.app") << "nothing else is left beside it";
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(~bytes[at]);
  return bytes;
}

void PrintTo(const DeltaCase& c, std::ostream* out) {
  *out << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Offers, DeltaRunRows,
    testing::Values(
        DeltaCase{"the delta holds", [](DeltaRun& t) { return t.manifestOffering(t.delta()); },
                  true, "takes the delta of Mac_Application_3.1.0.12 from 3.0"},
        DeltaCase{"a file the user edited in the installed bundle",
                  [](DeltaRun& t) {
                    testsupport::run("echo edited > '" + t.installedApp() +
                                     "/Contents/Resources/strings.txt'");
                    return t.manifestOffering(t.delta());
                  },
                  false, "not the one"},
        DeltaCase{"a delta whose digest is wrong",
                  [](DeltaRun& t) {
                    return t.manifestOffering(
                        t.delta(),
                        {{std::string(NPDeltaSHA256KeyPrefix) + "3.0", std::string(64, 'a')}});
                  },
                  false, "its SHA-256"},
        DeltaCase{"a delta damaged on the way",
                  [](DeltaRun& t) {
                    std::string text = t.manifestOffering(t.delta());
                    t.serve("/d.delta", flipped(t.delta(), t.delta().size() / 2));
                    return text;
                  },
                  false, "its SHA-256"},
        DeltaCase{"a patch that yields the wrong file",
                  [](DeltaRun& t) {
                    // The published delta itself names a wrong result: its digest matches.
                    return t.manifestOffering(flipped(t.delta(), t.patchedDigestOffset()));
                  },
                  false, "is not the expected one"},
        DeltaCase{"a tree digest that is another",
                  [](DeltaRun& t) {
                    return t.manifestOffering(t.delta(), {{NPTreeSHA256Key, std::string(64, 'b')}});
                  },
                  false, "another tree"},
        DeltaCase{"a delta for another old version",
                  [](DeltaRun& t) { return t.manifestOffering(t.delta(), {}, "2.9"); }, false, ""},
        DeltaCase{"a delta the server does not have",
                  [](DeltaRun& t) {
                    return t.manifestOffering(
                        t.delta(), {{std::string(NPDeltaKeyPrefix) + "3.0", t.url("/fail/500")}});
                  },
                  false, "the download from"},
        DeltaCase{"an offer missing its size",
                  [](DeltaRun& t) {
                    return t.manifestOffering(t.delta(),
                                              {{std::string(NPDeltaBytesKeyPrefix) + "3.0", ""}});
                  },
                  false, "DeltaBytes_3.0 is missing"}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

// A module: the delta from the installed 1.0 builds 1.1 in the plug-in folder, and the module
// report counts the delta's bytes.
TEST_F(DeltaRun, AModuleIsBuiltFromItsDelta) {
  auto engine = engineWithManifest(manifest({{kApp, "/app.zip"}}));
  const std::string installed = engine->pluginDirectory() + "/Backup.plexoplugin";
  const std::string dir = testsupport::makeTempDir("module-releases");
  makeBundle(installed, "com.norvale.corvane.plugin.backup", "1.0");
  testsupport::writeFile(installed + "/Contents/Resources/rules.txt", std::string(200000, 'r'));
  makeBundle(dir + "/Backup.plexoplugin", "com.norvale.corvane.plugin.backup", "1.1");
  testsupport::writeFile(dir + "/Backup.plexoplugin/Contents/Resources/rules.txt",
                         std::string(200000, 'r') + "more");
  server().putFile("/backup.zip", makeZip(dir + "/backup.zip", dir, {"Backup.plexoplugin"}));
  foundation::ErrorPtr error;
  auto unpacked = NPUpdateHelper::unzip(dir + "/backup.zip", &error);
  ASSERT_TRUE(unpacked);
  auto summary = sys::delta::writeDelta(installed, unpacked->front(), dir + "/m.delta", {}, &error);
  ASSERT_TRUE(summary);
  const std::string delta = testsupport::readFile(dir + "/m.delta");
  server().put("/m.delta", delta);
  const std::string text =
      manifest({{"Mac_Module_Backup_1.1",
                 "/backup.zip",
                 {{NPTreeSHA256Key, summary->treeSHA256},
                  {std::string(NPDeltaKeyPrefix) + "1.0", server().url("/m.delta")},
                  {std::string(NPDeltaBytesKeyPrefix) + "1.0", std::to_string(delta.size())},
                  {std::string(NPDeltaSHA256KeyPrefix) + "1.0", sha256(delta)}}}});
  std::vector<foundation::Dictionary> reports;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      NPPlugInInstalledNotification,
      [&](const foundation::Notification& n) { reports.push_back(n.userInfo); });
  foundation::ScopedLogCapture log;
  RunOutcome run = runUpdate(engineWithManifest(text));
  mainLoop().drain();
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_TRUE(logged(log, "takes the delta of Mac_Module_Backup_1.1 from 1.0"));
  EXPECT_FALSE(logged(log, "taking the full package"));
  EXPECT_EQ(sys::delta::treeDigestOfFolder(installed, nullptr), summary->treeSHA256);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].integer("moduleDownloadSize"), static_cast<std::int64_t>(delta.size()));
  EXPECT_EQ(reports[0].string("moduleInstallStatus"), "success");
}

// An Applications folder the user may not write: root builds the bundle from its own copy of
// the delta and the installed bundle. Where the installed bundle is not the one the delta was
// made against (found by the user's own build before any prompt, or by root's when the bundle
// changed in between), the full package goes through the same privileged path in the same run.
// Whichever way, the result is the full package's tree (less the modes root gives what it
// installs), and the administrator is asked once unless root itself refused the delta.
TEST_F(DeltaRun, ThePrivilegedPathBuildsFromTheDeltaAsRoot) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  const std::string changed = "Contents/Resources/strings.txt";  // a file the delta reuses
  struct Case {
    const char* what;
    bool changedBefore;  // the installed bundle differs from the delta's before the run
    bool changedForRoot;  // it changes after the user's check, before root builds
    bool takesDelta;
    int prompts;
  } cases[] = {
      {"the delta holds", false, false, true, 1},
      {"the installed bundle was changed", true, false, false, 1},
      {"changed before root builds", false, true, false, 2},
  };
  const std::string installedHere = installedApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpfs apps(work() + "/Read Only Apps " + std::to_string(&c - cases));
    ASSERT_TRUE(apps.mounted());
    useApplicationsFolder(apps.path());
    ASSERT_TRUE(
        foundation::FileManager::defaultManager().copyItemAtPath(installedHere, installedApp()));
    if (c.changedBefore) testsupport::writeFile(installedApp() + "/" + changed, "edited");
    ASSERT_TRUE(apps.setReadOnly(true));
    const std::string prompts = work() + "/prompts " + std::to_string(&c - cases);
    // Each start of the stand-in is one authorization; "$2" is the helper's first argument.
    std::string body = "echo asked >> " + sys::shellQuote(prompts) + "\n";
    if (c.changedForRoot)
      body += "m=" + sys::shellQuote(apps.path()) +
              "\nif [ \"$2\" = --delta ]; then mount -o remount,rw \"$m\" && echo edited > \"$m/"
              "Corvane.app/" + changed + "\" && mount -o remount,ro \"$m\"; fi\n";
    useElevationStandIn(body + apps.administratorScript());
    const std::string text = manifestOffering(delta_);
    foundation::ScopedLogCapture log;
    RunOutcome run = runUpdate(engineWithManifest(text));
    ASSERT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
    EXPECT_TRUE(logged(log, "needs administrator rights: root builds"));
    EXPECT_TRUE(logged(log, "with privilege"));
    EXPECT_EQ(logged(log, "taking the full package"), !c.takesDelta);
    EXPECT_EQ(logged(log, "root refused the delta"), c.changedForRoot);
    // Root makes what it installs readable by everyone, so only the modes may differ.
    auto withoutModes = [](const std::string& root) {
      auto entries = sys::delta::listTree(root, nullptr);
      if (!entries) return std::string("(unreadable)");
      for (auto& entry : *entries) entry.mode = 0;
      return sys::delta::canonicalListing(*entries);
    };
    EXPECT_EQ(withoutModes(installedApp()), withoutModes(fullTreeFolder_));
    std::string asked = testsupport::readFile(prompts);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), c.prompts);
    // Nothing left beside the bundle: no staging folder of root's, no kept delta.
    for (const auto& entry : fs::directory_iterator(apps.path()))
      EXPECT_EQ(entry.path().filename(), "Corvane.app");
    stopLaunched(NPApplicationBundleIdentifier, installedApp());
  }
}

}  // namespace
}  // namespace updatetest
