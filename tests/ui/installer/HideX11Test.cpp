// The installer program under a real X server: hidden with Ctrl+H, it comes back to the front
// when it is started again, and stays shown when it is clicked afterwards; the second start ends
// at once. A user who hides the window must never lose the installer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/System/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user of its own, runtime folder included, so no other installer on the machine is the
// "running instance" for this one.
struct HiddenInstallerUser {
  std::string root = testsupport::makeTempDir("hide-user");

  HiddenInstallerUser() {
    for (const char* sub : {"home", "share", "config", "tmp", "run", "Applications"})
      fs::create_directories(root + "/" + sub);
    ::chmod((root + "/run").c_str(), 0700);
    ::chmod((root + "/tmp").c_str(), 0700);
    // Nothing listens on port 1: the window stays on its connection screen.
    testsupport::writeFile(root + "/test-config.json",
                           "{\"ApplicationUpdate\": \"http://127.0.0.1:1/update_mac.ini\"}");
    testsupport::writeFile(
        root + "/config/com.norvale.corvane.installer.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>TestConfigsFilePath</key><string>" +
            root + "/test-config.json</string></dict></plist>\n");
  }
  sys::ProcessOptions options() const {
    sys::ProcessOptions options;
    options.environment = environmentWith({{"HOME", root + "/home"},
                                           {"XDG_DATA_HOME", root + "/share"},
                                           {"XDG_CONFIG_HOME", root + "/config"},
                                           {"TMPDIR", root + "/tmp"},
                                           {"XDG_RUNTIME_DIR", root + "/run"},
                                           {"CORVANE_APPLICATIONS_DIR", root + "/Applications"},
                                           {"QT_QPA_PLATFORM", "xcb"}});
    return options;
  }
};

std::string program() {
  return installerBundlePath() + "/Contents/MacOS/Corvane Installer";
}

// The installer's visible top-level windows (xdotool's ids), empty when none is shown.
std::string visibleWindows(pid_t pid) {
  std::string out;
  testsupport::run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null",
                   &out);
  return out;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(InstallerHide, AHiddenWindowComesBackOnTheNextStartAndStaysShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (see with-x-server)";
  if (testsupport::run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  useInstallerBundle();
  HiddenInstallerUser user;
  const auto first = sys::Process::startDetached(program(), {}, user.options());
  ASSERT_TRUE(first);
  struct Ender {
    pid_t pid;
    ~Ender() { ::kill(pid, SIGKILL); }
  } ender{*first};
  ASSERT_TRUE(eventually([&] { return !visibleWindows(*first).empty(); }, 15s))
      << "the window never showed";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string window = visibleWindows(*first).substr(0, visibleWindows(*first).find('\n'));
    ASSERT_EQ(testsupport::run("xdotool windowfocus --sync " + window + " key ctrl+h"), 0);
    ASSERT_TRUE(eventually([&] { return visibleWindows(*first).empty(); }, 5s))
        << "Ctrl+H did not hide the window";

    // A second start finds the hidden one, brings it back and ends.
    const auto second = sys::Process::run(program(), {}, user.options());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitStatus, 0) << second->standardError;
    ASSERT_TRUE(eventually([&] { return !visibleWindows(*first).empty(); }, 5s))
        << "the second start did not bring the window back";

    // A click on the window afterwards leaves it shown.
    const std::string shown = visibleWindows(*first).substr(0, visibleWindows(*first).find('\n'));
    ASSERT_EQ(testsupport::run("xdotool mousemove --window " + shown + " 300 60 click 1"), 0);
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(visibleWindows(*first).empty()) << "a click hid the window again";
  }
}

}  // namespace
}  // namespace installertest
