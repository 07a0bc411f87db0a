// The shell's decisions: launch arguments, placement, and the logging set-up with its masks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "Installer/Shell/NPIShell.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace {

// Checks the shell's pure decisions with tables of inputs and results, then the logging set-up
// against real files. The set-up tests share process-wide state: the stored log level, the log
// outputs and the log folder. Each one stores a level, clears the folder and the outputs, calls
// setupLogging and logs some lines. It flushes before logText reads the files back, and at the end
// removes the outputs and the stored level so that later tests start without them.
TEST(Shell, WindowOriginArguments) {
  // Only the leading whole number of a value counts: 12.7 gives 12, +7px gives 7 and abc gives 0.
  // Two values must follow the flag, its case matters, and the last usable pair wins.
  struct Case {
    std::vector<std::string> args;
    std::optional<NPIPoint> expected;
  } cases[] = {
      {{"/p", "-NPWindowOrigin", "100", "200"}, NPIPoint{100, 200}},
      {{"/p", "-NPWindowOrigin", "12.7", "abc"}, NPIPoint{12, 0}},
      {{"/p", "-NPWindowOrigin", "  -40", "+7px"}, NPIPoint{-40, 7}},
      {{"/p", "-NPWindowOrigin"}, std::nullopt},
      {{"/p", "-NPWindowOrigin", "5"}, std::nullopt},
      {{"/p", "-NPWindowOrigin", "1", "2", "-NPWindowOrigin", "3", "4"}, NPIPoint{3, 4}},
      {{"/p", "-NPWindowOrigin", "-NPWindowOrigin", "3", "4"}, NPIPoint{3, 4}},
      {{"/p", "-npwindoworigin", "1", "2"}, std::nullopt},
      {{"/p"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NPIShell::windowOriginFromArguments(c.args), c.expected)
        << ::testing::PrintToString(c.args);
  }
}

TEST(Shell, TopRightPlacement) {
  // x = 0 + 1440 - 420 - 24 = 996 and y = 0 + 875 - 300 - 24 - 25 = 526; the last argument lowers
  // the window further.
  auto o = NPIShell::topRightOrigin(420, 300, NPIRect{0, 0, 1440, 875}, 25);
  EXPECT_EQ(o, (NPIPoint{996, 526}));
  EXPECT_EQ(NPIShell::topRightOrigin(0, 0, NPIRect{}, 0), (NPIPoint{-24, -24}));
  // The area's own origin is added in: 1440 + 1920 - 420 - 24 = 2916 and 100 + 1080 - 300 - 24 =
  // 856.
  EXPECT_EQ(NPIShell::topRightOrigin(420, 300, NPIRect{1440, 100, 1920, 1080}, 0),
            (NPIPoint{2916, 856}));
}

TEST(Shell, LogLevelMasks) {
  using foundation::Value;
  // Each mask includes the more severe levels: error 1, warning 3, info 7, debug 15, verbose 31.
  // Names match in either case but are returned as written. A missing or non-text setting falls
  // back to info, while an unknown or empty text gives no mask.
  struct Case {
    std::optional<Value> setting;
    std::string name;
    std::optional<unsigned> mask;
  } cases[] = {
      {std::nullopt, "info", 7u},         {Value(12), "info", 7u},
      {Value("verbose"), "verbose", 31u}, {Value("DEBUG"), "DEBUG", 15u},
      {Value("Info"), "Info", 7u},        {Value("warning"), "warning", 3u},
      {Value("error"), "error", 1u},      {Value("loud"), "loud", std::nullopt},
      {Value(""), "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto choice = NPIShell::logLevelChoice(c.setting);
    EXPECT_EQ(choice.levelName, c.name);
    EXPECT_EQ(choice.fileMask, c.mask) << c.name;
  }
}

std::string logText() {
  std::string all;
  std::error_code ec;
  // With the error code, a missing folder gives an empty text instead of an exception. The order
  // of the files is unspecified, so callers should search the text and not compare positions.
  for (const auto& e : fs::directory_iterator(NPIShell::logFolder(), ec))
    all += testsupport::readFile(e.path());
  return all;
}

TEST(Shell, SetupLoggingUsesTheStoredLevelOnly) {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->setObject(NPLogLevelKey, "Debug");
  defaults->registerDefaults(foundation::Dictionary{{NPLogLevelKey, "verbose"}});  // does not count
  fs::remove_all(NPIShell::logFolder());
  foundation::Log::removeAllOutputs();
  auto choice = NPIShell::setupLogging();
  // 15 comes from the stored Debug; the registered verbose would have given 31 and let the verbose
  // line into the file.
  EXPECT_EQ(choice.fileMask, 15u);
  NPLogDebug("a debug line %d", 1);
  NPLogVerbose("a verbose line");
  NPLogError("an error line");
  foundation::Log::flush();
  std::string text = logText();
  EXPECT_NE(text.find("NPIAppDelegate log level: Debug"), std::string::npos) << text;
  EXPECT_NE(text.find("a debug line 1"), std::string::npos);
  EXPECT_NE(text.find("an error line"), std::string::npos);
  EXPECT_EQ(text.find("a verbose line"), std::string::npos);
  foundation::Log::removeAllOutputs();
  defaults->removeObjectForKey(NPLogLevelKey);
}

TEST(Shell, UnknownLevelWritesNoFile) {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->setObject(NPLogLevelKey, "chatty");
  fs::remove_all(NPIShell::logFolder());
  foundation::Log::removeAllOutputs();
  EXPECT_EQ(NPIShell::setupLogging().fileMask, std::nullopt);
  NPLogError("not in a file");
  foundation::Log::flush();
  // The folder is made even when no file output is, so the empty text below comes from a folder
  // that exists.
  EXPECT_TRUE(fs::is_directory(NPIShell::logFolder()));
  EXPECT_EQ(logText(), "");
  foundation::Log::removeAllOutputs();
  defaults->removeObjectForKey(NPLogLevelKey);
}

// A log folder planted as a link (to a folder another user reads) or owned by another user gets
// no log file: the lines go to the system log only.
TEST(Shell, APlantedLogFolderGetsNoLogFile) {
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case& c :
       {Case{"a link to another folder", true}, Case{"another user's folder", false}}) {
    if (!c.link && ::geteuid() != 0) continue;  // only root can give a folder away
    fs::remove_all(NPIShell::logFolder());
    fs::create_directories(fs::path(NPIShell::logFolder()).parent_path());
    const std::string elsewhere = testsupport::makeTempDir("elsewhere");
    if (c.link) {
      fs::create_directory_symlink(elsewhere, NPIShell::logFolder());
    } else {
      fs::create_directory(NPIShell::logFolder());
      ASSERT_EQ(::chown(NPIShell::logFolder().c_str(), 65534, 65534), 0);
    }
    foundation::Log::removeAllOutputs();
    NPIShell::setupLogging();
    NPLogError("a line for nobody else");
    foundation::Log::flush();
    EXPECT_TRUE(fs::is_empty(c.link ? elsewhere : NPIShell::logFolder())) << c.what;
    foundation::Log::removeAllOutputs();
    fs::remove_all(NPIShell::logFolder());
  }
}

}  // namespace
