// kill -9 in the middle of a large install with an older version installed: while the package
// arrives, while it is unpacked, and while the new application is staged beside the old one.
// Afterwards the application is the old or the new one, whole; no child program runs on; and
// the next run removes what the killed one left and installs.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/Process.h"
#include "tests/integration/faults/FaultFixture.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/support/Sandbox.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace faulttest {
namespace {

using updatetest::ScopedTmpfs;

bool isUUIDFolder(const std::string& name) {
  return name.size() == 36 && name[8] == '-' && name[13] == '-' && name[18] == '-' &&
         name[23] == '-';
}

// Processes whose command line mentions text (other than this one).
int processesMentioning(const std::string& text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testsupport::readFile(entry.path() / "cmdline");
    if (std::stoi(name) != ::getpid() && cmdline.find(text) != std::string::npos) ++count;
  }
  return count;
}

class KillTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (!updatetest::canMount()) GTEST_SKIP() << "no private mount namespace for the tmpfs mounts";
  }

  // The runner's environment: this sandbox's folders, a fresh settings folder, the system the
  // manifest is written for.
  std::vector<std::string> runnerEnvironment(const std::string& temporary) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (name != "TMPDIR" && name != "CORVANE_APPLICATIONS_DIR" && name != "XDG_CONFIG_HOME")
        env.push_back(entry);
    }
    env.push_back("TMPDIR=" + temporary);
    env.push_back("CORVANE_APPLICATIONS_DIR=" + applicationsFolder());
    env.push_back("XDG_CONFIG_HOME=" + work() + "/runner-config");
    env.push_back("CORVANE_OS_VERSION=10.15.7");
    return env;
  }
};

TEST_F(KillTest, KilledAnywhereTheApplicationStaysWholeAndTheNextRunCleansUp) {
  // Both on tmpfs, so the application is staged by a copy beside the old one.
  ScopedTmpfs temporaryMount(work() + "/kill-tmp", "256m");
  ScopedTmpfs apps(work() + "/kill-apps", "256m");
  ASSERT_TRUE(temporaryMount.mounted() && apps.mounted());
  useApplicationsFolder(apps.path());
  const std::string temporary = temporaryMount.path() + "/corvane-" + std::to_string(::geteuid());

  // Many small files: unpacking and staging take long enough to be caught in the middle.
  const std::string zip = newApplicationZip(4 << 20, 15000);
  hostile().put("app.zip", zip);
  hostile().put("update_mac.ini", applicationManifest(hostile().url("/slow/app.zip"),
                                                      md5OfText(zip), std::to_string(zip.size())));
  sys::ProcessOptions options;
  options.environment = runnerEnvironment(temporaryMount.path());

  // The package has arrived past that many bytes (into the partial file the next run continues).
  auto arrivedPast = [&](std::uintmax_t bytes) {
    return [&, bytes] {
      for (const auto& name : namesIn(temporary)) {
        std::error_code ec;
        if (name.starts_with("corvane-resume-") && !name.ends_with(".meta") &&
            fs::file_size(temporary + "/" + name, ec) > bytes && !ec)
          return true;
      }
      return false;
    };
  };
  // Unpacking runs inside the installer, while the package arrives and after: caught once its
  // staging folder holds the first items.
  auto unpackFolderFilled = [&] {
    for (const auto& name : namesIn(temporary)) {
      std::error_code ec;
      if (isUUIDFolder(name) && !fs::is_empty(temporary + "/" + name, ec) && !ec) return true;
    }
    return false;
  };
  struct Case {
    const char* what;
    // True once the run has reached the moment to be killed at.
    std::function<bool()> reached;
    const char* leftover;  // what the killed run leaves, as the next run finds it
    bool resumes = false;  // the next run continues the download where it stopped
  } cases[] = {
      {"while the package arrives, early", arrivedPast(256 << 10),
       "a partial download, kept with its record so the next run continues it", true},
      {"while the package arrives", arrivedPast(1 << 20),
       "a partial download, kept with its record so the next run continues it", true},
      {"while the package arrives, past half", arrivedPast(zip.size() / 2),
       "a partial download, kept with its record so the next run continues it", true},
      {"while the package arrives past half and is unpacked as it comes",
       [&, half = arrivedPast(zip.size() / 2)] { return half() && unpackFolderFilled(); },
       "a partial download and a partly filled staging folder", true},
      {"while it is unpacked", unpackFolderFilled,
       "the package and a partly filled unpack folder"},
      {"while the new application is staged beside the old one",
       [&] {
         for (const auto& name : namesIn(apps.path()))
           if (name.find(".corvane-swap-") != std::string::npos) return true;
         return false;
       },
       "a partial copy of the new application in the Applications folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installOldApplication();
    auto pid = sys::Process::startDetached(CORVANE_FAULT_RUNNER, {hostile().url("/update_mac.ini")},
                                           options);
    ASSERT_TRUE(pid);
    bool killed = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline && ::kill(*pid, 0) == 0;) {
      if (c.reached()) {
        killed = ::kill(*pid, SIGKILL) == 0;
        break;
      }
      std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(killed) << "the run ended before it reached the moment";
    while (::kill(*pid, 0) == 0) std::this_thread::sleep_for(5ms);

    // On disk right after the kill: the old application or the new one, whole, and what the
    // killed run left (c.leftover); no child of the killed run goes on.
    // A child program left running would go on for a good part of a second.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(processesMentioning(temporary), 0) << "a program of the killed run still runs";
    const std::string state = installedApplicationState();
    EXPECT_TRUE(state == "3.0" || state == "3.1.0.12") << state;
    auto leftovers = namesIn(temporary);
    for (const auto& name : namesIn(apps.path()))
      if (name != "Corvane.app") leftovers.push_back(name);
    EXPECT_FALSE(leftovers.empty()) << c.leftover;

    // The next run removes those leftovers (or continues the download) and installs.
    const std::size_t asked = hostile().slowRanges().size();
    auto rerun =
        sys::Process::run(CORVANE_FAULT_RUNNER, {hostile().url("/update_mac.ini")}, options);
    ASSERT_TRUE(rerun);
    EXPECT_EQ(rerun->exitStatus, 0) << rerun->standardError;
    EXPECT_EQ(installedApplicationState(), "3.1.0.12");
    if (c.resumes) {
      // It asked for the rest only: from where the killed run's file ended.
      auto ranges = hostile().slowRanges();
      ASSERT_GT(ranges.size(), asked);
      EXPECT_TRUE(ranges[asked].starts_with("bytes=") && ranges[asked] != "bytes=0-")
          << ranges[asked];
    }
    EXPECT_EQ(namesIn(apps.path()), std::vector<std::string>{"Corvane.app"});
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    fs::remove_all(installedApp());
  }
}

// The next run's clean-up: its own kinds of names in its own places, the user's own items only.
TEST_F(FaultTest, LeftoversOfThisUserOnlyAreRemoved) {
  const std::string temporary = foundation::SearchPaths::temporaryDirectory();
  const std::string apps = applicationsFolder();
  const std::string support = NPUpdateHelper::supportFolder();
  const std::string installerFolder = work() + "/Installer Apps";
  struct Item {
    std::string path;
    bool removed;
  } items[] = {
      {temporary + "/F7E070D4-35EE-4B25-B7D9-4C78468EDB88/Corvane.app/x", true},
      {temporary + "/norvale-plexo-app.zip", true},
      {temporary + "/.norvale-plexo-app.zip.0A3C1C4E-8D1B-4F0E-9C55-2B7C1E0B6A11.part", true},
      {temporary + "/norvale-plexo_update_mac.ini", true},
      {temporary + "/notes.txt", false},
      {temporary + "/F7E070D4.part", false},
      {apps + "/.Corvane.app.corvane-swap-Ab3dE6gH/Contents/Info.plist", true},
      {apps + "/.Corvane.app.corvane-old-Ab3dE6gH", true},
      {apps + "/.Install.k2J9xQ0p/Corvane.app/x", true},
      {apps + "/Corvane.app.corvane-swap-Ab3dE6gH", false},
      {apps + "/.Other.app", false},
      {apps + "/.Install.short", false},
      {installerFolder + "/.1B291678-8A60-45B6-AB0C-4A0E7499D00A_Corvane Installer.app/x", true},
      {support + "/.UpdateHistory.plist.a1B2c3", true},
      {support + "/.Preferences.plist.a1B2c3", false},
      {support + "/Devices/.Icons.corvane-swap-Zz9Yy8Xx/a.svg", true},
      {support + "/PlugIns/.Backup.plexoplugin.corvane-swap-Zz9Yy8Xx/x", true},
  };
  auto top = [](const std::string& path, const std::string& base) {
    return base + "/" +
           path.substr(base.size() + 1, path.find('/', base.size() + 1) - base.size() - 1);
  };
  std::vector<std::pair<std::string, bool>> tops;
  for (const auto& item : items) {
    testsupport::writeFile(item.path, "left");
    for (const auto& base :
         {temporary, apps, installerFolder, support + "/Devices", support + "/PlugIns", support})
      if (item.path.rfind(base + "/", 0) == 0) {
        tops.emplace_back(top(item.path, base), item.removed);
        break;
      }
  }
  // Another user's item of a leftover's shape stays: it is not ours to remove.
  const std::string foreign = temporary + "/norvale-plexo-devices.xml";
  testsupport::writeFile(foreign, "theirs");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }

  auto engine = engineWithManifest("[Device_XML]\nLatestVersion=1\n");
  engine->removeLeftovers();
  for (const auto& [path, removed] : tops) EXPECT_EQ(updatetest::exists(path), !removed) << path;
  if (root) {
    EXPECT_TRUE(updatetest::exists(foreign));
  }
  // Once per engine: what appears later belongs to the running installer itself.
  testsupport::writeFile(temporary + "/norvale-plexo-app.zip", "mine now");
  engine->removeLeftovers();
  EXPECT_TRUE(updatetest::exists(temporary + "/norvale-plexo-app.zip"));
}

}  // namespace
}  // namespace faulttest
