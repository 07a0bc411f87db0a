// Process::run and Process::startDetached against real programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "Platform/System/Process.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

using sys::Process;
using sys::ProcessOptions;

ProcessOptions combined() {
  ProcessOptions options;
  options.combineOutput = true;
  return options;
}

std::string readLink(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

TEST(ProcessRun, KeepsStreamsApartAndReportsExitStatus) {
  auto result = Process::run("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "out");
  EXPECT_EQ(result->standardError, "err");
  EXPECT_EQ(result->exitStatus, 3);
  EXPECT_FALSE(result->succeeded());
}

TEST(ProcessRun, CombinedOutputKeepsTheOrderWritten) {
  auto result = Process::run("/bin/sh", {"-c", "printf a; printf b >&2; printf c"}, combined());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "abc");
  EXPECT_EQ(result->standardError, "");
  EXPECT_TRUE(result->succeeded());
}

// Both pipes are drained together: a child that fills one of them while we wait on the other
// would otherwise block forever.
TEST(ProcessRun, LargeOutputOnBothStreamsDoesNotStall) {
  auto result = Process::run(
      "/bin/sh", {"-c", "head -c 1000000 /dev/zero; head -c 700000 /dev/zero >&2; echo end"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput.size(), 1000004u);
  EXPECT_EQ(result->standardError.size(), 700000u);
}

// No shell lies between us and the program: "$HOME", quotes and blanks arrive as written.
TEST(ProcessRun, ArgumentsArriveVerbatim) {
  auto result = Process::run("/bin/sh", {"-c", "for a; do printf '[%s]' \"$a\"; done", "sh",
                                         "two words", "$HOME", "", "it's", "a\nb", "; ls"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "[two words][$HOME][][it's][a\nb][; ls]");
}

TEST(ProcessRun, UsesTheGivenWorkingFolderAndEnvironment) {
  std::string folder = testsupport::makeTempDir("work dir");
  ProcessOptions options;
  options.workingDirectory = folder;
  options.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  auto result = Process::run("sh", {"-c", "pwd; echo \"$ONLY\"; echo \"${HOME-unset}\""}, options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, folder + "\nthis\nunset\n");
}

TEST(ProcessRun, ReportsTheSignalThatEndedTheChild) {
  auto result = Process::run("/bin/sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->terminationSignal, SIGTERM);
  EXPECT_FALSE(result->succeeded());
}

struct StartFailure {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::string> workingDirectory;
  int expectedErrno;
};

class ProcessStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(ProcessStartFailure, IsAnErrorForRunAndDetachedStart) {
  const auto& c = GetParam();
  ProcessOptions options;
  options.workingDirectory = c.workingDirectory;
  foundation::ErrorPtr runError, detachedError;
  EXPECT_FALSE(Process::run(c.program, c.arguments, options, &runError));
  EXPECT_FALSE(Process::startDetached(c.program, c.arguments, options, &detachedError));
  for (const auto& error : {runError, detachedError}) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), c.expectedErrno);
    EXPECT_NE(error->localizedDescription().find(c.program), std::string::npos)
        << error->localizedDescription();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessStartFailure,
    ::testing::Values(
        StartFailure{"MissingProgram", "/nonexistent/program", {}, std::nullopt, ENOENT},
        StartFailure{"NotInPath", "corvane-no-such-program", {}, std::nullopt, ENOENT},
        StartFailure{"NotExecutable", "/dev/null", {}, std::nullopt, EACCES},
        // A NUL would silently cut the argument short; the call refuses instead.
        StartFailure{"NulInArgument", "/bin/true", {std::string("a\0b", 3)}, std::nullopt, EINVAL},
        StartFailure{"MissingWorkingFolder", "/bin/true", {}, "/nonexistent/folder", ENOENT}),
    [](const auto& info) { return info.param.name; });

// What the child inherits: only 0, 1 and 2, an empty signal mask and default handlers, even
// when we hold a descriptor without close-on-exec, block a signal and ignore SIGPIPE.
class ChildStartsClean : public ::testing::Test {
 protected:
  void SetUp() override {
    leaked_ = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GT(leaked_, 2);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask_);
    oldPipe_ = ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::close(leaked_);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    ::signal(SIGPIPE, oldPipe_);
  }

  // ls lists its own descriptors (3 is the folder it reads); grep shows its signal masks. Each
  // reads /proc/self, so no shell's own forking can blur the picture.
  static constexpr const char* kListDescriptors = "/bin/ls /proc/self/fd";
  static constexpr const char* kShowSignals = "/bin/grep -E '^Sig(Blk|Ign)' /proc/self/status";

  static void expectClean(const std::string& report) {
    std::istringstream lines(report);
    std::string fds, line;
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    while (std::getline(lines, line)) {
      if (line.rfind("SigBlk:", 0) == 0)
        blocked = std::stoull(line.substr(7), nullptr, 16);
      else if (line.rfind("SigIgn:", 0) == 0)
        ignored = std::stoull(line.substr(7), nullptr, 16);
      else
        fds += line + " ";
    }
    EXPECT_EQ(fds, "0 1 2 3 ") << report;
    EXPECT_EQ(blocked, 0u) << report;
    // The C library may leave its own two internal signals (32 and 33) ignored; no standard
    // signal may be.
    EXPECT_EQ(ignored & 0x7fffffffull, 0u) << report;
  }

  int leaked_ = -1;
  sigset_t oldMask_{};
  sighandler_t oldPipe_ = SIG_DFL;
};

TEST_F(ChildStartsClean, WhenRun) {
  std::string report;
  for (const char* inspect : {kListDescriptors, kShowSignals}) {
    auto result = Process::run("/bin/sh", {"-c", std::string("exec ") + inspect});
    ASSERT_TRUE(result);
    report += result->standardOutput;
  }
  expectClean(report);
}

TEST_F(ChildStartsClean, WhenDetached) {
  std::string out = testsupport::makeTempDir("clean") + "/report";
  auto pid =
      Process::startDetached("/bin/sh", {"-c",
                                         std::string("exec >\"$1.part\"; ") + kListDescriptors +
                                             "; " + kShowSignals + "; mv \"$1.part\" \"$1\"",
                                         "sh", out});
  ASSERT_TRUE(pid);
  ASSERT_TRUE(systest::eventually([&] { return std::filesystem::exists(out); }));
  expectClean(testsupport::readFile(out));
}

// A program run for us ends with us, even when we are killed and cannot clean up: a killed
// installer must not leave an unpacker (or anything else it ran) going on without it.
TEST(ProcessRun, ChildEndsWhenItsParentIsKilled) {
  systest::StartedProcesses started;
  // A quiet child: nothing it writes could end it by a broken pipe.
  auto parent = Process::startDetached(CORVANE_RUN_AND_WAIT, {"/bin/sleep", "47.25"});
  ASSERT_TRUE(parent);
  started.add(*parent);
  pid_t child = 0;
  ASSERT_TRUE(systest::eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (testsupport::readFile(entry.path() / "cmdline") == std::string("/bin/sleep\0"
                                                                         "47.25\0",
                                                                         17) &&
          systest::statField(std::stoi(name), 4) == *parent)
        child = std::stoi(name);
    }
    return child != 0;
  }));
  started.add(child);
  ASSERT_EQ(::kill(*parent, SIGKILL), 0);
  EXPECT_TRUE(systest::eventually([&] {
    return testsupport::readFile("/proc/" + std::to_string(child) + "/cmdline").empty();
  })) << "the child runs on without its parent";
}

TEST(ProcessDetached, RunsInItsOwnSessionOnDevNullAndLeavesNoZombie) {
  systest::StartedProcesses started;
  auto pid = Process::startDetached("/bin/sleep", {"30"});
  ASSERT_TRUE(pid);
  started.add(*pid);
  ASSERT_TRUE(systest::eventually(
      [&] { return readLink("/proc/" + std::to_string(*pid) + "/exe") == "/usr/bin/sleep"; }));

  EXPECT_NE(systest::statField(*pid, 4), ::getpid()) << "the child must not be ours";
  EXPECT_NE(systest::statField(*pid, 6), ::getsid(0)) << "the child must not share our session";
  for (int fd = 0; fd < 3; ++fd) {
    EXPECT_EQ(readLink("/proc/" + std::to_string(*pid) + "/fd/" + std::to_string(fd)), "/dev/null");
  }
  EXPECT_EQ(readLink("/proc/" + std::to_string(*pid) + "/cwd"), "/");
  // The intermediate process has been reaped: no child of ours is left, running or dead.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessDetached, HonoursWorkingFolderAndArguments) {
  std::string folder = testsupport::makeTempDir("detached work");
  ProcessOptions options;
  options.workingDirectory = folder;
  ASSERT_TRUE(Process::startDetached(
      "/bin/sh",
      {"-c", "printf '%s|' \"$PWD\" \"$@\" >out.part; mv out.part out", "sh", "a b", "it's"},
      options));
  ASSERT_TRUE(systest::eventually([&] { return std::filesystem::exists(folder + "/out"); }));
  EXPECT_EQ(testsupport::readFile(folder + "/out"), folder + "|a b|it's|");
}

}  // namespace
