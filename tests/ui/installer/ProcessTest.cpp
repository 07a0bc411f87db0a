// The installer as a real program: the single-instance guard between two launches, and the
// unattended run against a sample feed served on 127.0.0.1 (no window, exit status and texts
// for scripts).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/Localization.h"
#include "Platform/System/Process.h"
#include "Platform/System/RunningApplication.h"
#include "Platform/System/SingleInstance.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string installerProgram() {
  return installerBundlePath() + "/Contents/MacOS/Corvane Installer";
}

std::vector<std::shared_ptr<sys::RunningApplication>> runningInstallers() {
  return sys::RunningApplication::runningApplicationsWithBundleIdentifier(
      "com.norvale.corvane.installer");
}

bool isRunning(pid_t pid) {
  for (auto& running : runningInstallers()) {
    if (running->processIdentifier() == pid) return true;
  }
  return false;
}

void forceQuit(pid_t pid) {
  for (const char* id : {"com.norvale.corvane.installer", "com.norvale.corvane"}) {
    for (auto& running : sys::RunningApplication::runningApplicationsWithBundleIdentifier(id)) {
      if (running->processIdentifier() == pid) running->forceTerminate();
    }
  }
}

// One user's world for a run: home, Support, settings, temporary and Applications folders.
struct UserFolders {
  std::string root;
  std::string support() const { return root + "/share"; }
  std::string applications() const { return root + "/Applications"; }

  // The installer reads its manifest from url (through the test configuration file).
  explicit UserFolders(const std::string& url) : root(testsupport::makeTempDir("user")) {
    for (const char* sub : {"home", "share", "config", "tmp", "run", "Applications"})
      fs::create_directories(root + "/" + sub);
    // A runtime folder of its own: the single-instance lock lives there, so this user's other
    // installers (other tests' among them) are not this one's.
    fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
    testsupport::writeFile(root + "/test-config.json", "{\"ApplicationUpdate\": \"" + url + "\"}");
    testsupport::writeFile(
        root + "/config/com.norvale.corvane.installer.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>TestConfigsFilePath</key><string>" +
            root + "/test-config.json</string></dict></plist>\n");
  }
  // The installer's language, as the user's locale gives it.
  std::string language = "en";

  sys::ProcessOptions options() const {
    sys::ProcessOptions options;
    options.environment = environmentWith({{"LANGUAGE", language},
                                           {"HOME", root + "/home"},
                                           {"XDG_DATA_HOME", support()},
                                           {"XDG_CONFIG_HOME", root + "/config"},
                                           {"TMPDIR", root + "/tmp"},
                                           {"XDG_RUNTIME_DIR", root + "/run"},
                                           {"CORVANE_APPLICATIONS_DIR", applications()},
                                           {"QT_QPA_PLATFORM", "offscreen"}});
    return options;
  }
};

sys::ProcessResult runInstaller(const UserFolders& user,
                                const std::vector<std::string>& arguments) {
  auto result = sys::Process::run(installerProgram(), arguments, user.options());
  EXPECT_TRUE(result);
  return result.value_or(sys::ProcessResult{-1, 0, "", ""});
}


// A loopback listener on a free port that the test accepts on itself, to hold an installer at
// its first request.
class HeldManifest {
 public:
  HeldManifest() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~HeldManifest() {
    if (client_ >= 0) ::close(client_);
    ::close(fd_);
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/update_mac.ini";
  }
  // Waits until the installer connects (true) or its process ends first (false).
  bool waitForRequest(int pidfd) {
    pollfd fds[] = {{fd_, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(fds, 2, 60000) <= 0 || !(fds[0].revents & POLLIN)) return false;
    client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

 private:
  int fd_;
  int client_ = -1;
  int port_ = 0;
};

std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line, files;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) files += line.substr(slash) + "\n";
  }
  return files;
}

// What a run maps, read from the running installer while it waits for its manifest: the
// unattended run none of the window's libraries (the toolkit, its Unicode tables, the
// accessibility bridge), the windowed run its window module with them.
TEST(InstallerProcess, OnlyTheWindowedRunMapsTheWindowToolkit) {
  useInstallerBundle();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool window;
  } rows[] = {
      {"unattended", {"--unattended", "--accept-license"}, false},
      {"windowed", {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HeldManifest manifest;
    UserFolders user(manifest.url());
    const auto pid = sys::Process::startDetached(installerProgram(), row.arguments, user.options());
    ASSERT_TRUE(pid);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    ASSERT_GE(pidfd, 0);
    if (!manifest.waitForRequest(pidfd)) {
      ::close(pidfd);
      FAIL() << "the installer ended before asking for its manifest";
    }
    const std::string files = mappedFiles(*pid);
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    pollfd ended{pidfd, POLLIN, 0};
    ::poll(&ended, 1, 30000);
    ::close(pidfd);

    ASSERT_NE(files.find("libCorvaneInstallerEngine.so"), std::string::npos) << files;
    for (const char* library : {"libCorvaneInstallerWindow.so", "libQt6", "libicu", "libQt6DBus",
                                "libdbus-1", "libxkbcommon", "libfontconfig"})
      EXPECT_EQ(files.find(library) != std::string::npos, row.window) << library << " in\n"
                                                                      << files;
  }
}

const char* kClosedManifest = "http://127.0.0.1:1/update_mac.ini";

TEST(InstallerProcess, SecondLaunchActivatesTheFirstAndEnds) {
  useInstallerBundle();
  UserFolders user(kClosedManifest);
  auto first = sys::Process::startDetached(installerProgram(), {}, user.options());
  ASSERT_TRUE(first);
  // Listening is the last thing the first one does before its window comes up.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sys::SingleInstance::activateRunningInstance("com.norvale.corvane.installer") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(isRunning(*first));

  const auto started = std::chrono::steady_clock::now();
  const auto second = runInstaller(user, {});
  EXPECT_TRUE(second.succeeded()) << second.standardError;
  EXPECT_EQ(second.standardError, "killApplication\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  const auto unattended = runInstaller(user, {"--unattended", "--accept-license"});
  EXPECT_EQ(unattended.exitStatus, 4);
  EXPECT_NE(unattended.standardError.find("Another Corvane Installer is running"),
            std::string::npos);

  EXPECT_TRUE(isRunning(*first)) << "the first installer goes on";
  forceQuit(*first);
}

// Two installers of one user started at the same moment: exactly one runs, the other brings it
// to the front and ends with status 0. Tried a few times, since the moment is a race.
TEST(InstallerProcess, OfTwoStartedTogetherExactlyOneRuns) {
  useInstallerBundle();
  UserFolders user(kClosedManifest);
  // Prints the status of the first to end, then "running" when the other still runs, else how
  // it ended. Other test runs on the machine end every installer of this user now and then
  // (status 137): such a round tells nothing and is tried again.
  const std::string script =
      "\"$1\" 2>/dev/null & a=$!\n\"$1\" 2>/dev/null & b=$!\n"
      "wait -n -p ended; s=$?\nother=$a; [ \"$ended\" = \"$a\" ] && other=$b\n"
      "sleep 0.3\nif kill -0 \"$other\" 2>/dev/null; then r=running; kill -9 \"$other\"\n"
      "else wait \"$other\"; r=\"ended $?\"; fi\nwait\necho \"$s $r\"\n";
  int conclusive = 0;
  for (int round = 0; round < 30 && conclusive < 10; ++round) {
    auto result =
        sys::Process::run("/bin/bash", {"-c", script, "bash", installerProgram()}, user.options());
    ASSERT_TRUE(result);
    if (result->standardOutput.find("137") != std::string::npos) continue;
    ++conclusive;
    EXPECT_EQ(result->standardOutput, "0 running\n") << "round " << round;
  }
  EXPECT_EQ(conclusive, 10);
}

// A sample feed served on 127.0.0.1 for the whole suite.
class Unattended : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    useInstallerBundle();
    const std::string feed = testsupport::makeTempDir("feed");
    // The server takes a free port itself and prints its address once it listens: no port is
    // picked beforehand that another test could take first, and no time is waited for.
    server_ = ::popen(("echo $$; exec '" + testsupport::binaryDir() +
                       "/tools/corvane-feed/corvane-feed' serve '" + feed + "'")
                          .c_str(),
                      "r");
    ASSERT_NE(server_, nullptr);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, server_), nullptr);
    serverPid_ = std::atoi(line);
    ASSERT_NE(std::fgets(line, sizeof line, server_), nullptr) << "the feed server did not start";
    std::string base = line;
    if (!base.empty() && base.back() == '\n') base.pop_back();
    ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
    std::string output;
    const int status = testsupport::run(testsupport::sourceDir() + "/scripts/make-sample-feed '" +
                                            feed + "' --build '" + testsupport::binaryDir() +
                                            "' --base-url " + base + " 2>&1",
                                        &output);
    ASSERT_EQ(status, 0) << output;
    manifest_ = base + "update_mac.ini";
  }
  static void TearDownTestSuite() {
    if (serverPid_ > 0) ::kill(serverPid_, SIGTERM);
    if (server_) ::pclose(server_);
  }

  static inline FILE* server_ = nullptr;
  static inline pid_t serverPid_ = 0;
  static inline std::string manifest_;
};

TEST_F(Unattended, StopsBeforeInstallingWithoutTheLicense) {
  UserFolders user(manifest_);
  const auto run = runInstaller(user, {"--unattended"});
  const auto& result = run;
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.standardOutput.find(NPLocalizedString("IDS_PRIVACY")), std::string::npos)
      << "the license sentence is shown";
  EXPECT_NE(result.standardError.find("--accept-license"), std::string::npos);
  EXPECT_FALSE(fs::exists(user.applications() + "/Corvane.app"));
}

// The console's own lines come from the catalogues too, with the argument a script must pass
// left as it is.
TEST_F(Unattended, SpeaksTheUsersLanguage) {
  const struct {
    const char* language;
    const char* refusal;
  } rows[] = {
      {"en", "Nothing was installed: the license terms above must be accepted first. Run again "
             "with --accept-license to accept them."},
      {"de", "Es wurde nichts installiert: Die obigen Lizenzbedingungen müssen zuerst akzeptiert "
             "werden. Führen Sie den Befehl erneut mit --accept-license aus, um sie zu "
             "akzeptieren."},
      {"ja", "何もインストールされていません。先に上記のライセンス条項に同意する必要があります。"
             "同意するには --accept-license を付けてもう一度実行してください。"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    UserFolders user(manifest_);
    user.language = row.language;
    const auto run = runInstaller(user, {"--unattended"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.standardError, std::string(row.refusal) + "\n");
  }
}

TEST_F(Unattended, InstallsAndHandsOver) {
  UserFolders user(manifest_);
  const auto run = runInstaller(user, {"--unattended", "--accept-license"});
  const auto& result = run;
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  const std::string& out = result.standardOutput;
  for (const char* key : {"CHECKING_UPDATE", "IDS_INSTALLER_DOWNLOADING", "IDS_INSTALLER_COMPLETE"})
    EXPECT_NE(out.find(NPLocalizedString(key)), std::string::npos) << key << " in\n" << out;
  EXPECT_NE(out.find("progress 100%"), std::string::npos) << out;
  EXPECT_NE(out.find("License terms accepted (--accept-license).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Corvane was handed over and is starting.\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(user.applications() + "/Corvane.app/Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(user.support() + "/Corvane/UpdateHistory.plist"));

  // The sample application records its arguments once it runs.
  const std::string record = user.support() + "/Corvane/launch-arguments.txt";
  for (int i = 0; i < 250 && !fs::exists(record); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(testsupport::readFile(record).find("-InstallerLaunchDate"), std::string::npos);
  // The launch script starts the application again while it finds none running, so it is
  // ended until none has come back for a second.
  const std::string bundle = user.applications() + "/Corvane.app";
  int ended = 0;
  for (auto quiet = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - quiet < 1s;) {
    for (auto& app :
         sys::RunningApplication::runningApplicationsWithBundleIdentifier("com.norvale.corvane")) {
      if (!fs::equivalent(app->bundlePath(), bundle) || !app->forceTerminate()) continue;
      ++ended;
      quiet = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(ended, 1) << "the handed-over application runs";
}

TEST_F(Unattended, FailureEndsTheRunWithItsText) {
  UserFolders user(kClosedManifest);
  const auto run = runInstaller(user, {"--unattended", "--accept-license"});
  const auto& result = run;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find(NPLocalizedString("IDS_INSTALLER_ERROR_CONNECT")),
            std::string::npos)
      << result.standardError;
  EXPECT_FALSE(fs::exists(user.applications() + "/Corvane.app"));
}

}  // namespace
}  // namespace installertest
