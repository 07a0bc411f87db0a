// How an unattended run hands its mode to the installer it relaunches after updating itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "Installer/NPIUnattended.h"
#include "Platform/Foundation/FileManager.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;

// The marker lies at the path that NPIUnattended itself looks at, so TearDown removes it even
// after a failed test; otherwise the next test could pick it up. Removing a marker already used up
// is no error.
class UnattendedRelaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    marker = NPIUnattended::relaunchMarkerPath();
    fs::create_directories(fs::path(marker).parent_path());
  }
  void TearDown() override { fs::remove(marker); }
  void leaveMarker(const std::string& answer) { testsupport::writeFile(marker, answer); }

  std::string marker;
  // The -NPWindowOrigin argument sets a relaunch apart from a launch by the user, which here has
  // just "/i".
  const std::vector<std::string> relaunch{"/i", "-NPWindowOrigin", "816", "456"};
};

TEST_F(UnattendedRelaunch, TheArgumentAloneAsksForIt) {
  std::vector<std::string> arguments{"/i", "--unattended"};
  EXPECT_TRUE(NPIUnattended::isRequested(arguments));
  std::vector<std::string> windowed{"/i"};
  EXPECT_FALSE(NPIUnattended::isRequested(windowed));
}

TEST_F(UnattendedRelaunch, RelaunchedInstallerTakesTheMarkerAndItsAnswer) {
  leaveMarker("--accept-license");
  // A copy, because isRequested appends to the list it is given: four arguments become six here.
  auto arguments = relaunch;
  EXPECT_TRUE(NPIUnattended::isRequested(arguments));
  EXPECT_EQ(arguments, (std::vector<std::string>{"/i", "-NPWindowOrigin", "816", "456",
                                                 "--unattended", "--accept-license"}));
  EXPECT_FALSE(fs::exists(marker)) << "used once";

  // The first call used up its marker, so this case needs a new one and a fresh copy of the
  // arguments.
  leaveMarker("");
  arguments = relaunch;
  EXPECT_TRUE(NPIUnattended::isRequested(arguments));
  EXPECT_EQ(arguments.back(), "--unattended") << "the license was not accepted";
}

TEST_F(UnattendedRelaunch, OnlyARecentMarkerAndARelaunchCount) {
  leaveMarker("--accept-license");
  std::vector<std::string> userLaunch{"/i"};
  EXPECT_FALSE(NPIUnattended::isRequested(userLaunch));
  EXPECT_TRUE(fs::exists(marker)) << "a launch by the user leaves it alone";

  // Setting the file time back 11 minutes makes the marker stale without waiting.
  fs::last_write_time(marker, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  auto arguments = relaunch;
  EXPECT_FALSE(NPIUnattended::isRequested(arguments));
  // A refused request must leave the arguments as they were.
  EXPECT_EQ(arguments, relaunch);
  EXPECT_FALSE(fs::exists(marker)) << "a stale marker is taken away";
}

}  // namespace
