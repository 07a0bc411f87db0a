// Process facts: the OS version from the kernel release and its injection, the arguments.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/Foundation/ProcessInfo.h"

using foundation::OperatingSystemVersion;
using foundation::ProcessInfo;

namespace {

// Checks how process facts are read and replaced: the version is parsed from text and compared
// number by number through one helper, whose last argument names the failing case. A version set
// in code wins over the environment variable, which wins over the kernel release. Overrides,
// variables and arguments belong to the whole process, so tests that replace them have to put them
// back.
void expectVersion(const OperatingSystemVersion& v, long major, long minor, long patch,
                   const std::string& what) {
  EXPECT_EQ(v.majorVersion, major) << what;
  EXPECT_EQ(v.minorVersion, minor) << what;
  EXPECT_EQ(v.patchVersion, patch) << what;
}

TEST(ProcessInfo, ReadsKernelReleasesAsThreeNumbers) {
  // Up to three numbers split by dots are read, and reading stops at the first thing that does not
  // fit. Parts not reached are 0: "6-rc1" gives 6, 0, 0. A fourth number is dropped.
  const std::vector<std::tuple<std::string, long, long, long>> table = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.15.0-1057-azure", 5, 15, 0},
      {"6.8.12", 6, 8, 12},
      {"4.19", 4, 19, 0},
      {"10.15.7", 10, 15, 7},
      {"6.10.3.4", 6, 10, 3},
      {"6-rc1", 6, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"6.1.", 6, 1, 0},
      {"6.1.x", 6, 1, 0},
  };
  for (const auto& [text, major, minor, patch] : table) {
    expectVersion(ProcessInfo::parseVersion(text), major, minor, patch, text);
  }
}

TEST(ProcessInfo, VersionComesFromUnameUnlessInjected) {
  struct utsname u;
  ASSERT_EQ(::uname(&u), 0);
  auto expected = ProcessInfo::parseVersion(u.release);
  ::unsetenv("CORVANE_OS_VERSION");
  expectVersion(ProcessInfo::operatingSystemVersion(), expected.majorVersion, expected.minorVersion,
                expected.patchVersion, u.release);

  ::setenv("CORVANE_OS_VERSION", "10.14.6", 1);
  expectVersion(ProcessInfo::operatingSystemVersion(), 10, 14, 6, "environment");
  ProcessInfo::setOperatingSystemVersionOverride(OperatingSystemVersion{11, 2, 3});
  expectVersion(ProcessInfo::operatingSystemVersion(), 11, 2, 3, "override wins");
  // Both the override and the variable must go before the kernel release shows again.
  ProcessInfo::setOperatingSystemVersionOverride(std::nullopt);
  ::unsetenv("CORVANE_OS_VERSION");
  expectVersion(ProcessInfo::operatingSystemVersion(), expected.majorVersion, expected.minorVersion,
                expected.patchVersion, "back to uname");
}

TEST(ProcessInfo, ArgumentsAndIdentity) {
  auto fromProc = ProcessInfo::arguments();
  ASSERT_FALSE(fromProc.empty());
  // Ties the test to the name of its executable; renaming that program means changing this text.
  EXPECT_NE(fromProc[0].find("foundation_values_tests"), std::string::npos);
  EXPECT_EQ(ProcessInfo::processName(), "foundation_values_tests");
  ProcessInfo::setArguments({"/x/installer", "-NPWindowOrigin", "1", "2"});
  EXPECT_EQ(ProcessInfo::arguments().size(), 4u);
  // The name is the last path part of the first argument, so it follows `setArguments`.
  EXPECT_EQ(ProcessInfo::processName(), "installer");
  // Gives later tests the real arguments again.
  ProcessInfo::setArguments(fromProc);
  EXPECT_EQ(ProcessInfo::processIdentifier(), ::getpid());
  ::setenv("CORVANE_TEST_VARIABLE", "v", 1);
  EXPECT_EQ(ProcessInfo::environment("CORVANE_TEST_VARIABLE"), "v");
  EXPECT_FALSE(ProcessInfo::environment("CORVANE_TEST_VARIABLE_UNSET"));
}

}  // namespace
