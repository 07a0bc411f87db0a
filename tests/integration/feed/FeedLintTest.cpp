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

// Values the installer can never use: each an error naming its line, exit 1.
TEST(FeedLint, RefusesValuesTheInstallerCannotUse) {
  const std::string dir = testsupport::makeTempDir("lint-values");
  const std::string good =
      "[Mac_Application]\nLatestVersion_6.5=Mac_Application_3.1\n"
      "[Mac_Application_3.1]\nURL=https://h/a.zip\nMD5=d41d8cd98f00b204e9800998ecf8427e\n"
      "Bytes=1024\nSHA256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
  struct Case {
    const char* what;
    std::string from, to;  // replaced in the good manifest ("" from: appended)
    std::string message;   // "" for none
  } cases[] = {
      {"the good manifest", "", "", ""},
      {"an index line with a blank before the \"=\"", "Mac_Application_3.1\n[",
       "Mac_Application_3.1\nLatestVersion_7.3 =\n[",
       "line 3: \"LatestVersion_7.3 =\" has a blank beside the \"=\""},
      {"an index line naming nothing", "LatestVersion_6.5=Mac_Application_3.1",
       "LatestVersion_6.5=", "line 2: LatestVersion_6.5 names no section"},
      {"an index line naming a missing section", "LatestVersion_6.5=Mac_Application_3.1",
       "LatestVersion_6.5=Mac_Application_3.9",
       "line 2: LatestVersion_6.5=Mac_Application_3.9 names a section the manifest lacks"},
      {"MD5 that is no digest", "MD5=d41d8cd98f00b204e9800998ecf8427e", "MD5=zz",
       "line 5: MD5=zz is not 32 lower-case hexadecimal digits"},
      {"MD5 in upper case", "MD5=d41d8cd98f00b204e9800998ecf8427e",
       "MD5=D41D8CD98F00B204E9800998ECF8427E",
       "line 5: MD5=D41D8CD98F00B204E9800998ECF8427E is not"},
      {"Bytes that is no number", "Bytes=1024", "Bytes=abc",
       "line 6: Bytes=abc is no positive decimal number"},
      {"Bytes of zero", "Bytes=1024", "Bytes=0", "line 6: Bytes=0 is no positive"},
      {"SHA256 of the wrong length",
       "SHA256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "SHA256=e3b0c442",
       "line 7: SHA256=e3b0c442 is not 64 lower-case hexadecimal digits"},
      {"a URL of another scheme", "URL=https://h/a.zip", "URL=ftp://h/a.zip",
       "line 4: URL=ftp://h/a.zip is no address the installer downloads from"},
  };
  for (const auto& c : cases) {
    std::string text = good;
    if (c.from.empty())
      text += c.to;
    else
      text.replace(text.find(c.from), c.from.size(), c.to);
    const std::string file = testsupport::writeFile(dir + "/update_mac.ini", text);
    std::string err;
    int status =
        testsupport::run("'" CORVANE_FEED_PATH "' lint '" + file + "' 2>&1 >/dev/null", &err);
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << c.what << ": " << err;
      EXPECT_EQ(err, "") << c.what;
    } else {
      EXPECT_EQ(status, 1) << c.what;
      EXPECT_NE(err.find("error: " + c.message), std::string::npos) << c.what << ": " << err;
    }
  }
}

}  // namespace
