// Main of every test binary: the sandbox environment first, then a run-loop main queue bound to
// this (the main) thread, then the tests. A run that passed removes its sandbox (packages,
// unpacked bundles: hundreds of megabytes a run); a failed one keeps it for a look, as does
// CORVANE_KEEP_SANDBOX=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "tests/support/Sandbox.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string root = testsupport::sandboxRoot();
  for (auto [var, sub] : {std::pair{"HOME", "home"},
                          {"XDG_DATA_HOME", "home/.local/share"},
                          {"XDG_CONFIG_HOME", "home/.config"},
                          {"TMPDIR", "tmp"},
                          {"CORVANE_APPLICATIONS_DIR", "Applications"}}) {
    fs::create_directories(fs::path(root) / sub);
    setenv(var, (fs::path(root) / sub).c_str(), 1);
  }
  // This user's runtime folder, private as the session's own is.
  const fs::path runtime = fs::path(root) / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  dispatch::MainQueue::install(std::make_shared<dispatch::RunLoopMainQueue>());
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const char* keep = std::getenv("CORVANE_KEEP_SANDBOX");
  if (status == 0 && !(keep && *keep && std::string(keep) != "0")) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return status;
}
