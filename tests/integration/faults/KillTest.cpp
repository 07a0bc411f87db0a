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
  ScopedTmpfs temporaryMount(work() + "/kill-tmp", "160m");
  ScopedTmpfs apps(work() + "/kill-apps", "160m");
  ASSERT_TRUE(temporaryMount.mounted() && apps.mounted());
  useApplicationsFolder(apps.path());
  const std::string temporary = temporaryMount.path() + "/corvane-" + std::to_string(::geteuid());

  const std::string zip = newApplicationZip(40 << 20);
  hostile().put("app.zip", zip);
  hostile().put("update_mac.ini", applicationManifest(hostile().url("/slow/app.zip"),
                                                      md5OfText(zip), std::to_string(zip.size())));
  sys::ProcessOptions options;
  options.environment = runnerEnvironment(temporaryMount.path());

  struct Case {
    const char* what;
    // True once the run has reached the moment to be killed at.
    std::function<bool()> reached;
    const char* leftover;  // what the killed run leaves, as the next run finds it
  } cases[] = {
      {"while the package arrives",
       [&] {
         for (const auto& name : namesIn(temporary))
           if (name.ends_with(".part") && fs::file_size(temporary + "/" + name) > (8 << 20))
             return true;
         return false;
       },
       "a partial download"},
      {"while it is unpacked",
       [&] {
         for (const auto& name : namesIn(temporary))
           if (isUUIDFolder(name)) return processesMentioning(temporary + "/" + name) > 0;
         return false;
       },
       "the package, an unpack folder, and the unzip that the kill ends too"},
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
    const std::string state = installedApplicationState();
    EXPECT_TRUE(state == "3.0" || state == "3.1.0.12") << state;
    for (int i = 0; i < 100 && processesMentioning(temporary) > 0; ++i)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(processesMentioning(temporary), 0) << "a program of the killed run still runs";
    auto leftovers = namesIn(temporary);
    for (const auto& name : namesIn(apps.path()))
      if (name != "Corvane.app") leftovers.push_back(name);
    EXPECT_FALSE(leftovers.empty()) << c.leftover;

    // The next run removes those leftovers and installs the new version.
    auto rerun =
        sys::Process::run(CORVANE_FAULT_RUNNER, {hostile().url("/update_mac.ini")}, options);
    ASSERT_TRUE(rerun);
    EXPECT_EQ(rerun->exitStatus, 0) << rerun->standardError;
    EXPECT_EQ(installedApplicationState(), "3.1.0.12");
    EXPECT_EQ(namesIn(apps.path()), std::vector<std::string>{"Corvane.app"});
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    fs::remove_all(installedApp());
  }
}

}  // namespace
}  // namespace faulttest
