// corvane-feed lint, run as a publisher runs it.
#include <gtest/gtest.h>

#include "tests/support/Sandbox.h"

namespace {

// Runs the feed tool's lint command through the shell and compares its exit status and standard
// output with fixed text. The helper drops standard error, so what the tests compare is standard
// output alone.
std::string lint(const std::string& file, int* status) {
  std::string out;
  *status = testsupport::run("'" CORVANE_FEED_PATH "' lint '" + file + "' 2>/dev/null", &out);
  return out;
}

TEST(FeedLint, ShowsWhatTheInstallerReads) {
  int status = -1;
  std::string out = lint(testsupport::sourceDir() + "/tests/data/crlf-manifest.ini", &status);
  EXPECT_EQ(status, 0);
  // Two invalid lines are reported after the sections, yet the status stays 0: they don't make the
  // manifest unusable. The header with text after its bracket is one of them, and no Device_XML
  // section is listed.
  EXPECT_EQ(
      out,
      "[Mac_Installer_Taven]\n1.0.0=Mac_Installer_Taven_1.1.0\n"
      "[Mac_Installer_Taven_1.1.0]\nOSSupport=All\nURL=http://127.0.0.1/installer.zip\n"
      "MD5=d41d8cd98f00b204e9800998ecf8427e\n"
      "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1.0.12\n"
      "[Mac_Application_3.1.0.12]\nURL=http://127.0.0.1/app.zip\n"
      "MD5=d41d8cd98f00b204e9800998ecf8427e\nBytes=1024\nLatestVersion=2\n"
      "invalid line in update ini file. line number: 24, content: this line has no equals sign\n"
      "invalid line in update ini file. line number: 26, content: [Device_XML] ; devices\n"
      "kinds: 1 2 3 4\n");
}

TEST(FeedLint, NoSectionsFails) {
  std::string dir = testsupport::makeTempDir("lint");
  // The third text does have a section header, but the byte 0xFF can't occur in UTF-8, and no
  // section is expected from the text.
  for (const std::string& text :
       {std::string(""), std::string("key=value\n"), std::string("[A]\n\xFF\n")}) {
    int status = -1;
    std::string out = lint(testsupport::writeFile(dir + "/m.ini", text), &status);
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(out, "kinds:\n") << text;
  }
  int status = -1;
  lint(dir + "/missing.ini", &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
