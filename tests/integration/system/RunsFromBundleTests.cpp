// Which bundle a process runs from, in C++ and in the launch script's bash functions, against
// real processes: long program names that the kernel's 15-character process name cannot tell
// apart, a launcher script run by its interpreter, and a program of the same name elsewhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "Platform/System/LaunchScript.h"
#include "Platform/System/Process.h"
#include "Platform/System/ProcessList.h"
#include "Platform/System/RunningApplication.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;

bool shellSaysRunning(const std::string& bundle) {
  auto result = sys::Process::run(
      "/bin/bash", {"-c", sys::LaunchScript::shellFunctions() + "corvane_bundle_running " +
                              sys::shellQuote(bundle)});
  return result && result->succeeded();
}

bool cxxSaysRunning(const std::string& bundle) {
  const auto processes = sys::currentUserProcesses();
  return std::any_of(processes.begin(), processes.end(), [&](const sys::ProcessEntry& p) {
    return sys::bundlePathForProcess(p) == bundle;
  });
}

// The narrow pass the engine makes when it knows the bundle: the same answer.
bool narrowSaysRunning(const std::string& bundle) {
  const auto processes = sys::currentUserProcessesRunningFrom(bundle + "/Contents/MacOS/");
  return std::any_of(processes.begin(), processes.end(), [&](const sys::ProcessEntry& p) {
    return sys::bundlePathForProcess(p) == bundle;
  });
}

class RunsFromBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(testsupport::makeTempDir("bundles")).string();
    const std::string suffix = systest::uniqueSuffix();
    programBundle_ = folder_ + "/corvane-sample-" + suffix + "-running.app";
    scriptBundle_ = folder_ + "/Corvane \"Beta\" 's app " + suffix + ".app";
    const std::string name = "corvane-sample-" + suffix + "-program";
    programPid_ = start(programBundle_ + "/Contents/MacOS/" + name, "");
    start(scriptBundle_ + "/Contents/MacOS/launch", "#!/bin/sh\nwhile :; do sleep 0.2; done\n");
    start(folder_ + "/Elsewhere.app/Contents/Resources/" + name, "");
  }

  // Starts the program at path: a copy of sleep, or a script with that text.
  pid_t start(const std::string& path, const std::string& script) {
    fs::create_directories(fs::path(path).parent_path());
    if (script.empty())
      fs::copy_file("/bin/sleep", path);
    else
      testsupport::writeFile(path, script);
    fs::permissions(path, fs::perms::owner_all);
    auto pid = sys::Process::startDetached(path, {"60"});
    EXPECT_TRUE(pid);
    started_.add(*pid);
    EXPECT_TRUE(systest::eventually([&] {
      auto processes = sys::currentUserProcesses();
      return std::any_of(processes.begin(), processes.end(), [&](const sys::ProcessEntry& p) {
        return p.pid == *pid && (p.executablePath == path || p.leadingArguments.size() > 1);
      });
    }));
    return *pid;
  }

  std::string folder_, programBundle_, scriptBundle_;
  pid_t programPid_ = 0;
  systest::StartedProcesses started_;
};

TEST_F(RunsFromBundle, OnlyTheBundleItself) {
  struct Case {
    std::string bundle;
    bool running;
  };
  const std::vector<Case> cases = {
      {programBundle_, true},
      {scriptBundle_, true},
      {programBundle_.substr(0, programBundle_.size() - 5) + ".app", false},
      {folder_ + "/corvane-sample-.app", false},
      {folder_ + "/Elsewhere.app", false},
      {folder_, false},
      {"/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cxxSaysRunning(c.bundle), c.running) << c.bundle;
    EXPECT_EQ(shellSaysRunning(c.bundle), c.running) << "bash: " << c.bundle;
    EXPECT_EQ(narrowSaysRunning(c.bundle), c.running) << "narrow: " << c.bundle;
  }
}

TEST_F(RunsFromBundle, EndedProcessIsNoLongerFound) {
  ASSERT_TRUE(cxxSaysRunning(programBundle_));
  ::kill(programPid_, SIGKILL);
  // Even when nobody reaps it at once, a zombie has no executable and no arguments.
  EXPECT_TRUE(systest::eventually([&] { return !cxxSaysRunning(programBundle_); }));
  EXPECT_FALSE(shellSaysRunning(programBundle_));
  EXPECT_FALSE(narrowSaysRunning(programBundle_));
  EXPECT_TRUE(cxxSaysRunning(scriptBundle_));
  EXPECT_TRUE(narrowSaysRunning(scriptBundle_));
}

}  // namespace
