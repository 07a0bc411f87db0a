// Exact executable-name checks, in C++ and in the launch script's bash function, against real
// processes whose names the kernel's 15-character process name cannot tell apart.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "Platform/System/LaunchScript.h"
#include "Platform/System/Process.h"
#include "Platform/System/ProcessList.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;

bool shellSaysRunning(const std::string& name) {
  auto result = sys::Process::run(
      "/bin/bash", {"-c", sys::LaunchScript::shellFunctions() + "corvane_process_running " +
                              sys::shellQuote(name)});
  return result && result->succeeded();
}

class ExactProcessName : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::makeTempDir("names");
    longName_ = "corvane-sample-" + systest::uniqueSuffix() + "-running";
    blankName_ = "Corvane \"Beta\" 's app " + systest::uniqueSuffix();
    longPid_ = start(longName_);
    start(blankName_);
  }

  pid_t start(const std::string& name) {
    fs::path program = fs::path(folder_) / name;
    fs::copy_file("/bin/sleep", program);
    auto pid = sys::Process::startDetached(program.string(), {"60"});
    EXPECT_TRUE(pid);
    started_.add(*pid);
    EXPECT_TRUE(systest::eventually(
        [&] { return sys::executablePathOfProcess(*pid) == fs::canonical(program).string(); }));
    return *pid;
  }

  std::string folder_, longName_, blankName_;
  pid_t longPid_ = 0;
  systest::StartedProcesses started_;
};

TEST_F(ExactProcessName, MatchesTheWholeNameOnly) {
  // The kernel keeps only the first 15 bytes, which every long name below shares.
  EXPECT_EQ(testsupport::readFile("/proc/" + std::to_string(longPid_) + "/comm"),
            "corvane-sample-\n");

  struct Case {
    std::string name;
    bool running;
  };
  const std::vector<Case> cases = {
      {longName_, true},
      {"corvane-sample-" + systest::uniqueSuffix() + "-absent", false},
      {"corvane-sample-", false},
      {longName_.substr(0, longName_.size() - 1), false},
      {longName_ + "x", false},
      {blankName_, true},
      {"Corvane", false},
      {"Corvane \"Beta\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::isProcessRunningWithExecutableName(c.name), c.running) << c.name;
    if (!c.name.empty()) {
      EXPECT_EQ(shellSaysRunning(c.name), c.running) << "bash: " << c.name;
    }
  }
}

TEST_F(ExactProcessName, EndedProcessIsNoLongerFound) {
  ASSERT_TRUE(sys::isProcessRunningWithExecutableName(longName_));
  ::kill(longPid_, SIGKILL);
  // Even when nobody reaps it at once, a zombie has no executable and no arguments.
  EXPECT_TRUE(
      systest::eventually([&] { return !sys::isProcessRunningWithExecutableName(longName_); }));
  EXPECT_FALSE(shellSaysRunning(longName_));
  EXPECT_TRUE(sys::isProcessRunningWithExecutableName(blankName_));
}

}  // namespace
