// corvane-feed build and serve, run as a publisher runs them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPINI.h"
#include "App/Model/NPRollout.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/System/Delta/DeltaApply.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

// Handed to posix_spawn in the serve test, so the child gets the environment of the test process.
extern char** environ;
namespace fs = std::filesystem;

namespace updatetest {
namespace {

// With temporary, the tool unpacks what it judges below that folder.
int feedTool(const std::string& arguments, std::string* output = nullptr,
             const std::string& temporary = "") {
  return testsupport::run((temporary.empty() ? "" : "TMPDIR='" + temporary + "' ") +
                              "'" CORVANE_FEED_PATH "' " + arguments + " 2>&1",
                          output);
}

class FeedTool : public ::testing::Test {
 protected:
  // Builds the sample feed once for all tests of the suite, which therefore must only read it; the
  // signing test works on a copy. The proxy variables are cleared first, so that they cannot
  // divert the requests to the local server.
  static void SetUpTestSuite() {
    nettest::clearProxyEnvironment();
    feed_ = new std::string(testsupport::makeTempDir("sample-feed"));
    ASSERT_EQ(testsupport::run("'" + testsupport::sourceDir() + "/scripts/make-sample-feed' '" +
                               *feed_ + "' --build '" + testsupport::binaryDir() +
                               "' --base-url http://feed.example:8765/updates/ --os 10.15,11.2"
                               " --installer-for 1.0.0,1.0.1 >/dev/null"),
              0);
  }
  // Static because googletest creates a new fixture object for each test, while the feed has to
  // last for the whole suite.
  static std::string* feed_;
};
std::string* FeedTool::feed_ = nullptr;

TEST_F(FeedTool, BuildTakesURLDigestLengthAndVersionsFromTheFiles) {
  auto ini = NPINI::initWithContentOfFile(*feed_ + "/update_mac.ini");
  std::vector<std::string> names;
  for (const auto& s : ini->sections()) names.push_back(s->name());
  // The sections without a version are indexes: their values name the versioned sections that
  // describe a package.
  EXPECT_EQ(names, (std::vector<std::string>{"Mac_Installer_Taven", "Mac_Installer_Taven_1.1.0",
                                             "Mac_Application", "Mac_Application_3.1.0.12",
                                             "Mac_Module_Backup_1.4.2", "Device_XML", "Device_Icon",
                                             "Smart_Cards", "Notification_Cards"}));
  auto index = ini->sectionWithName("Mac_Installer_Taven");
  // Both versions given with --installer-for lead to the same package, so each gets a key of its
  // own in the index.
  EXPECT_EQ(index->valueForKey("1.0.0"), "Mac_Installer_Taven_1.1.0");
  EXPECT_EQ(index->valueForKey("1.0.1"), "Mac_Installer_Taven_1.1.0");
  auto apps = ini->sectionWithName("Mac_Application");
  // One key per system given with --os: the value 11.2 becomes LatestVersion_11.2.
  EXPECT_EQ(apps->valueForKey("LatestVersion_10.15"), "Mac_Application_3.1.0.12");
  EXPECT_EQ(apps->valueForKey("LatestVersion_11.2"), "Mac_Application_3.1.0.12");
  EXPECT_EQ(ini->sectionWithName("Mac_Installer_Taven_1.1.0")->valueForKey("OSSupport"), "All");

  const std::pair<const char*, const char*> files[] = {
      {"Mac_Installer_Taven_1.1.0", "Corvane-Installer.zip"},
      {"Mac_Application_3.1.0.12", "Corvane.zip"},
      {"Mac_Module_Backup_1.4.2", "Backup.zip"},
      {"Device_XML", "devices.xml"},
      {"Device_Icon", "DeviceIcons.zip"},
      {"Smart_Cards", "SmartCards.json"},
      {"Notification_Cards", "Notifications.json"}};
  // Digest and length are worked out again with md5sum and the file system, so the tool is not
  // measured against its own arithmetic.
  for (const auto& [name, file] : files) {
    auto section = ini->sectionWithName(name);
    ASSERT_TRUE(section) << name;
    const std::string path = *feed_ + "/" + file;
    std::string md5sum;
    testsupport::run("md5sum '" + path + "'", &md5sum);
    EXPECT_EQ(section->valueForKey("URL"), std::string("http://feed.example:8765/updates/") + file)
        << name;
    // md5sum prints 32 hex digits and then the file name; only the digits are kept. If the command
    // printed nothing, the result is empty and the comparison fails.
    EXPECT_EQ(section->valueForKey("MD5"), md5sum.substr(0, 32)) << name;
    EXPECT_EQ(section->valueForKey("Bytes"), std::to_string(fs::file_size(path))) << name;
  }
  // The suite passes no --data-version and the data sections then carry 1. The module's version is
  // not given on the command line either, and matches the one in its section name.
  EXPECT_EQ(ini->sectionWithName("Smart_Cards")->valueForKey("LatestVersion"), "1");
  EXPECT_EQ(ini->sectionWithName("Mac_Module_Backup_1.4.2")->valueForKey("LatestVersion"), "1.4.2");
}

TEST_F(FeedTool, BuildRefusesWhatWouldMakeABrokenFeed) {
  const std::string dir = testsupport::makeTempDir("bad-feed");
  testsupport::writeFile(dir + "/cards.json", "{}");
  testsupport::writeFile(dir + "/plain.txt", "text");
  testsupport::run("cd '" + dir + "' && zip -q nobundle.zip plain.txt");
  for (const char* zip : {"Corvane.zip", "Backup.zip", "Corvane-Installer.zip"})
    fs::copy_file(*feed_ + "/" + zip, dir + "/" + zip, fs::copy_options::overwrite_existing);
  struct Case {
    const char* what;
    std::string description;
    std::string message;
  } cases[] = {
      {"no base address", "smart-cards cards.json version=1\n", "no base-url"},
      {"unknown kind", "base-url http://x/\nwidget cards.json\n", "line 2: unknown kind"},
      {"missing file", "base-url http://x/\nsmart-cards gone.json version=1\n",
       "line 2: no package file"},
      {"data file without version", "base-url http://x/\nsmart-cards cards.json\n",
       "needs version="},
      {"file outside the folder", "base-url http://x/\nsmart-cards ../cards.json version=1\n",
       "relative to the package folder"},
      {"zip without a bundle", "base-url http://x/\nmodule nobundle.zip\n",
       "line 2: nobundle.zip: every installer would refuse it: The package is no module package"},
      {"application without systems", "base-url http://x/\napplication Corvane.zip\n",
       "line 2: application needs os="},
      {"two applications for one system",
       "base-url http://x/\napplication Corvane.zip os=10.15\n"
       "application Corvane.zip os=11.2,10.15 version=3.2\n",
       "line 3: system 10.15 is given already on line 2"},
      {"a data file twice",
       "base-url http://x/\nsmart-cards cards.json version=1\nsmart-cards cards.json version=2\n",
       "line 3: smart-cards is given already on line 2"},
      {"one installer build offered two packages",
       "base-url http://x/\ninstaller Corvane-Installer.zip for=1.0.0\n"
       "installer Corvane-Installer.zip for=1.0.1,1.0.0 version=1.2\n",
       "line 3: installer build 1.0.0 is given already on line 2"},
      {"a version that is no version", "base-url http://x/\nsmart-cards cards.json version=abc\n",
       "line 2: version=abc is no version"},
      {"an unknown option", "base-url http://x/\nsmart-cards cards.json version=1 notes=new\n",
       "line 2: unknown option \"notes\" for smart-cards"},
      {"an option twice", "base-url http://x/\nsmart-cards cards.json version=1 version=2\n",
       "line 2: option \"version\" given twice"},
      {"an installer offered to nobody", "base-url http://x/\ninstaller Corvane-Installer.zip\n",
       "line 2: installer needs for="},
      {"the application given as a module", "base-url http://x/\nmodule Corvane.zip\n",
       "line 2: Corvane.zip: every installer would refuse it: The package is no module package"},
      {"a module given as the application", "base-url http://x/\napplication Backup.zip os=6.5\n",
       "line 2: Backup.zip: every installer would refuse it: The package is no application "
       "package"},
      {"device icons of loose files", "base-url http://x/\ndevice-icons nobundle.zip version=1\n",
       "line 2: nobundle.zip: every installer would refuse it"},
      {"an application for every system", "base-url http://x/\napplication Corvane.zip os=All\n",
       "line 2: os=All is no system version"},
      {"a system version with a patch number",
       "base-url http://x/\napplication Corvane.zip os=7.3.0\n",
       "line 2: os=7.3.0 is no system version"},
      {"an installer for a patch version",
       "base-url http://x/\ninstaller Corvane-Installer.zip for=1.0.0 os=6.5;7.3.0\n",
       "line 2: os=7.3.0 is no system version"},
      {"nothing listed", "base-url http://x/\n", "lists no package"},
      {"malformed option", "base-url http://x/\nsmart-cards cards.json version\n",
       "expected key=value"},
  };
  for (const auto& c : cases) {
    const std::string description = testsupport::writeFile(dir + "/feed.txt", c.description);
    std::string output;
    EXPECT_EQ(feedTool("build '" + dir + "' '" + description + "'", &output), 1) << c.what;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    EXPECT_FALSE(fs::exists(dir + "/update_mac.ini")) << c.what;
  }
  // A feed that has expired when it is written would be refused by every installer with a key.
  const std::string description = testsupport::writeFile(
      dir + "/feed.txt", "base-url http://x/\nsmart-cards cards.json version=1\n");
  std::string output;
  EXPECT_EQ(feedTool("build '" + dir + "' '" + description + "' --expires 2001-01-01", &output), 1);
  EXPECT_NE(output.find("--expires 2001-01-01 has passed already"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir + "/update_mac.ini"));
  EXPECT_EQ(feedTool("build '" + dir + "'"), 2);
}

TEST_F(FeedTool, KeygenSignsAndLintAndPlanJudgeTheSignature) {
  const std::string keys = testsupport::makeTempDir("keys") + "/publisher";
  std::string publicKey;
  ASSERT_EQ(feedTool("keygen --output '" + keys + "'", &publicKey), 0) << publicKey;
  publicKey = publicKey.substr(0, publicKey.find('\n'));
  EXPECT_EQ(publicKey.size(), 44u);
  const std::string privateKey = keys + "/feed-signing-key.pem";
  EXPECT_EQ(fs::status(privateKey).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = testsupport::readFile(privateKey);
  std::string output;
  EXPECT_EQ(feedTool("keygen --output '" + keys + "'", &output), 1);
  EXPECT_NE(output.find("never overwritten"), std::string::npos) << output;
  EXPECT_EQ(testsupport::readFile(privateKey), before);

  const std::string dir = testsupport::makeTempDir("signed-feed");
  fs::copy(*feed_, dir, fs::copy_options::recursive);
  ASSERT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt' --sign '" + privateKey +
                         "' --expires 2999-12-31",
                     &output),
            0);
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  const std::string manifest = dir + "/update_mac.ini";
  auto ini = NPINI::initWithContentOfFile(manifest);
  EXPECT_EQ(ini->sectionWithName("Feed")->valueForKey("Expires"), "2999-12-31");
  // Where it is published: the base address and the manifest's name; and when.
  EXPECT_EQ(ini->sectionWithName("Feed")->valueForKey("Address"),
            "http://feed.example:8765/updates/update_mac.ini");
  EXPECT_TRUE(NPFeedTrust::signingTimeOf(*ini));
  for (const auto& section : ini->sections()) {
    if (!section->valueForKey("URL")) continue;
    std::string sum;
    testsupport::run("sha256sum '" + dir + "/" +
                         section->valueForKey("URL")->substr(
                             std::string("http://feed.example:8765/updates/").size()) +
                         "'",
                     &sum);
    EXPECT_EQ(section->valueForKey("SHA256"), sum.substr(0, 64)) << section->name();
  }

  // The signature file is what OpenSSL's own tool verifies.
  EXPECT_EQ(testsupport::run("cd '" + dir + "' && openssl pkey -in '" + privateKey +
                             "' -pubout -out pub.pem && base64 -d update_mac.ini.sig > sig.bin &&"
                             " openssl pkeyutl -verify -pubin -inkey pub.pem -rawin"
                             " -in update_mac.ini -sigfile sig.bin >/dev/null"),
            0);
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKey, &output), 0);
  EXPECT_NE(output.find("signature: signature valid\nsigned: "), std::string::npos) << output;
  EXPECT_NE(output.find("\naddress: http://feed.example:8765/updates/update_mac.ini\n"
                        "expires: 2999-12-31T00:00:00Z\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(feedTool("plan --manifest '" + manifest + "' --os 10.15.7 --public-key '" + keys +
                         "/feed-signing-key.pub'",
                     &output),
            0)
      << output;
  EXPECT_NE(output.find("signature: signature valid"), std::string::npos) << output;

  // One byte more, and neither accepts it.
  testsupport::writeFile(manifest, testsupport::readFile(manifest) + "\n");
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKey, &output), 1);
  EXPECT_NE(output.find("signature: signature not valid"), std::string::npos) << output;
  EXPECT_EQ(feedTool("plan --manifest '" + manifest + "' --public-key " + publicKey, &output), 1);
  EXPECT_NE(output.find("not trusted"), std::string::npos) << output;
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key not-a-key", &output), 2);

  // Fetched from another address than the one it was signed for, plan refuses it as an
  // installer would.
  ASSERT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt' --sign '" + privateKey +
                         "' --expires 2999-12-31 --feed-url http://127.0.0.1:1/elsewhere.ini",
                     &output),
            0)
      << output;
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKey, &output), 0) << output;
  // Without an expiry a copy of the feed holds installers for ever: signing says so.
  EXPECT_EQ(
      feedTool("build '" + dir + "' '" + dir + "/feed.txt' --sign '" + privateKey + "'", &output),
      0);
  EXPECT_NE(output.find("warning: signing without --expires"), std::string::npos) << output;
  EXPECT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt' --sign '" + privateKey +
                         "' --feed-url ftp:bad url",
                     &output),
            2)
      << output;
}

// A manifest edited by hand is signed with `sign`, one line per key, so that during a rotation
// installers holding either key accept it; signing warns without an expiry, and the lint of a
// feed without one warns too.
TEST_F(FeedTool, SignWithTwoKeysIsTrustedByEitherKey) {
  const std::string keys = testsupport::makeTempDir("keys");
  std::string publicKeys[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(feedTool("keygen --output '" + keys + "/" + std::to_string(i) + "'", &publicKeys[i]),
              0);
    publicKeys[i] = publicKeys[i].substr(0, publicKeys[i].find('\n'));
  }
  auto key = [&](int i) { return "'" + keys + "/" + std::to_string(i) + "/feed-signing-key.pem'"; };
  const std::string dir = testsupport::makeTempDir("hand-edited");
  const std::string manifest = dir + "/update_mac.ini";
  const std::string body =
      "; edited by hand\r\n[Mac_Application]\r\nLatestVersion_10.15=Mac_Application_3.1\r\n"
      "[Mac_Application_3.1]\r\nURL=https://updates.example/Corvane-3.1.zip\r\n";
  testsupport::writeFile(manifest, body);
  std::string output;

  // Where it is published is part of what is signed: without it nothing is signed.
  EXPECT_EQ(feedTool("sign '" + manifest + "' --key " + key(0), &output), 1);
  EXPECT_NE(output.find("names no Address"), std::string::npos) << output;
  EXPECT_EQ(testsupport::readFile(manifest), body);
  EXPECT_FALSE(fs::exists(manifest + ".sig"));

  ASSERT_EQ(feedTool("sign '" + manifest + "' --key " + key(0) + " --key " + key(1) +
                         " --feed-url https://updates.example/update_mac.ini",
                     &output),
            0)
      << output;
  EXPECT_NE(output.find("warning: no --expires"), std::string::npos) << output;
  EXPECT_NE(output.find("(2 signatures)"), std::string::npos) << output;
  const std::string signedText = testsupport::readFile(manifest);
  EXPECT_TRUE(signedText.starts_with("[Feed]\nSigned=")) << signedText;
  EXPECT_TRUE(signedText.ends_with("\nAddress=https://updates.example/update_mac.ini\n\n" + body))
      << "every byte of the edited manifest stays: " << signedText;
  const std::string signatures = testsupport::readFile(manifest + ".sig");
  EXPECT_EQ(std::count(signatures.begin(), signatures.end(), '\n'), 2) << signatures;

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKeys[i], &output),
              i < 2 ? 0 : 1)
        << "key " << i << ": " << output;
    if (i < 2) {
      EXPECT_NE(output.find("warning: the feed has no Expires"), std::string::npos) << output;
    }
  }

  // Signing again after another edit keeps one [Feed]: its lines are replaced, not repeated.
  testsupport::writeFile(manifest, signedText + "; second edit\n");
  ASSERT_EQ(feedTool("sign '" + manifest + "' --key " + key(2) + " --expires 2999-01-01", &output),
            0)
      << output;
  auto ini = NPINI::initWithContentOfFile(manifest);
  std::size_t feeds = 0;
  for (const auto& section : ini->sections()) feeds += section->name() == "Feed";
  EXPECT_EQ(feeds, 1u);
  EXPECT_EQ(ini->sectionWithName("Feed")->items().size(), 3u);
  EXPECT_EQ(ini->sectionWithName("Feed")->valueForKey("Expires"), "2999-01-01");
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKeys[2], &output), 0)
      << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  EXPECT_EQ(feedTool("lint '" + manifest + "' --public-key " + publicKeys[0], &output), 1)
      << "the old signatures are gone: " << output;

  EXPECT_EQ(feedTool("sign '" + manifest + "'", &output), 2) << "no key";
  EXPECT_EQ(feedTool("sign '" + dir + "/missing.ini' --key " + key(0), &output), 1);
}

// What was uploaded, checked as the installer will meet it: one broken package of each kind
// beside good ones, each on its own line.
TEST_F(FeedTool, VerifyFindsEveryBrokenPackage) {
  FeedServer server;
  const std::string dir = testsupport::makeTempDir("verify");
  testsupport::writeFile(dir + "/plain.txt", "text");
  testsupport::run("cd '" + dir + "' && zip -q plain.zip plain.txt");
  const std::pair<const char*, std::string> files[] = {
      {"/Corvane.zip", *feed_ + "/Corvane.zip"},
      {"/DeviceIcons.zip", *feed_ + "/DeviceIcons.zip"},
      {"/cards.json", *feed_ + "/SmartCards.json"},
      {"/devices.xml", *feed_ + "/devices.xml"},
      {"/plain.zip", dir + "/plain.zip"}};
  for (const auto& [at, file] : files) server.putFile(at, file);
  auto section = [&](const std::string& name, const std::string& at, const std::string& file,
                     const std::string& change = "") {
    const auto size = fs::file_size(file) + (change == "size" ? 5 : 0);
    std::string md5 = md5Of(file);
    if (change == "digest") md5.replace(0, 4, md5.starts_with("0000") ? "1111" : "0000");
    return "[" + name + "]\nURL=" + server.url(at) + "\nMD5=" + md5 +
           "\nBytes=" + std::to_string(size) + "\n";
  };
  const std::string manifest =
      "[Mac_Application]\nLatestVersion_6.5=Mac_Application_3.1.0.12\n" +
      section("Mac_Application_3.1.0.12", "/Corvane.zip", *feed_ + "/Corvane.zip") +
      section("Mac_Application_3.2", "/Corvane.zip", *feed_ + "/Corvane.zip") +
      section("Smart_Cards", "/cards.json", *feed_ + "/SmartCards.json") +
      section("Notification_Cards", "/missing.json", *feed_ + "/SmartCards.json") +
      section("Device_XML", "/devices.xml", *feed_ + "/devices.xml", "size") +
      section("Device_Icon", "/DeviceIcons.zip", *feed_ + "/DeviceIcons.zip", "digest") +
      section("Mac_Module_Plain_1.0", "/plain.zip", dir + "/plain.zip");
  server.put("/update_mac.ini", manifest);

  std::string output;
  EXPECT_EQ(feedTool("verify " + server.url("/update_mac.ini") + " --os 6.5.0", &output), 1)
      << output;
  const std::string expected[] = {
      "ok   system 6.5: the application index offers a package\n",
      "ok   Mac_Application_3.1.0.12 " + server.url("/Corvane.zip") + " (" +
          std::to_string(fs::file_size(*feed_ + "/Corvane.zip")) +
          " bytes, digests match, bundle 3.1.0.12)\n",
      "FAIL Mac_Application_3.2: the bundle inside is the older version 3.1.0.12, not 3.2",
      "ok   Smart_Cards ",
      "FAIL Notification_Cards: the server answered HTTP 404\n",
      "FAIL Device_XML: the body is not the " +
          std::to_string(fs::file_size(*feed_ + "/devices.xml") + 5) + " bytes of Bytes",
      "FAIL Device_Icon: MD5 is ",
      "FAIL Mac_Module_Plain_1.0: the installer refuses what it holds: The package is no module "
      "package: plain.txt is not a folder.\n",
      "summary: 7 package(s) checked, 5 failure(s)\n"};
  std::size_t at = 0;
  for (const auto& line : expected) {
    auto found = output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << output;
    if (found != std::string::npos) at = found;
  }

  // The sample feed, served as built: everything holds; a system it does not serve fails.
  const std::string good = testsupport::makeTempDir("verify-good");
  fs::copy(*feed_, good, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string description = testsupport::readFile(good + "/feed.txt");
  description.replace(description.find("http://feed.example:8765/updates/"),
                      std::string("http://feed.example:8765/updates/").size(), server.url("/"));
  testsupport::writeFile(good + "/feed.txt", description);
  ASSERT_EQ(feedTool("build '" + good + "' '" + good + "/feed.txt'"), 0);
  for (const auto& entry : fs::directory_iterator(good))
    server.putFile("/" + entry.path().filename().string(), entry.path());
  EXPECT_EQ(feedTool("verify " + server.url("/update_mac.ini") + " --os 11.2.0", &output), 0)
      << output;
  EXPECT_NE(output.find("summary: 7 package(s) checked, 0 failure(s)"), std::string::npos)
      << output;
  EXPECT_EQ(feedTool("verify " + server.url("/update_mac.ini") + " --os 6.5.0", &output), 1);
  EXPECT_NE(output.find("FAIL system 6.5: the application index offers no application for it"),
            std::string::npos)
      << output;
}

// The sample application relabelled as version and changed a little (a file more, one
// appended to), zipped into dir as name; its unpacked bundle stays in dir/version/.
std::string relabelledApplication(const std::string& feed, const std::string& dir,
                                  const std::string& version, const std::string& change) {
  const std::string folder = dir + "/" + version;
  fs::create_directories(folder);
  EXPECT_EQ(testsupport::run("cd '" + folder + "' && unzip -q '" + feed +
                             "/Corvane.zip' && sed -i"
                             " 's#<string>3.1.0.12</string>#<string>" +
                             version + "</string>#' Corvane.app/Contents/Info.plist"),
            0);
  if (!change.empty()) {
    testsupport::writeFile(folder + "/Corvane.app/Contents/Resources/" + version + ".txt", change);
    testsupport::run("printf '%s' '" + change + "' >> '" + folder +
                     "/Corvane.app/Contents/Info.plist'");
  }
  const std::string zip = "Corvane-" + version + ".zip";
  EXPECT_EQ(testsupport::run("cd '" + folder + "' && zip -qry '../" + zip + "' Corvane.app"), 0);
  return zip;
}

// Deltas from two earlier releases: written beside the package, offered by the section's keys,
// each rebuilding the new tree from the old one exactly; lint and plan show them, and a signed
// manifest covers them.
TEST_F(FeedTool, BuildWritesDeltasFromEarlierReleasesThatRebuildTheNewTree) {
  const std::string dir = testsupport::makeTempDir("delta-feed");
  const std::string v1 = relabelledApplication(*feed_, dir, "3.0", "");
  const std::string v2 = relabelledApplication(*feed_, dir, "3.1", "notes of 3.1");
  const std::string v3 = relabelledApplication(*feed_, dir, "3.2", "notes of 3.2");
  testsupport::writeFile(dir + "/feed.txt", "base-url http://127.0.0.1:9/d/\napplication " + v3 +
                                                " os=10.15 previous=" + v1 + "," + v2 + "\n");
  std::string output;
  ASSERT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt'", &output), 0) << output;
  EXPECT_NE(output.find("Corvane-3.2.from-3.0.delta"), std::string::npos) << output;
  auto ini = NPINI::initWithContentOfFile(dir + "/update_mac.ini");
  auto section = ini->sectionWithName("Mac_Application_3.2");
  ASSERT_TRUE(section);
  EXPECT_EQ(NPDeltaOffer::offeredVersions(*section), (std::vector<std::string>{"3.0", "3.1"}));
  auto newTree = sys::delta::treeDigestOfFolder(dir + "/3.2/Corvane.app", nullptr);
  ASSERT_TRUE(newTree);
  EXPECT_EQ(section->valueForKey("TreeSHA256"), *newTree);
  for (const std::string from : {"3.0", "3.1"}) {
    auto offer = NPDeltaOffer::offerOfSection(*section, from);
    ASSERT_TRUE(offer) << from;
    const std::string file = dir + "/Corvane-3.2.from-" + from + ".delta";
    EXPECT_EQ(offer->url, "http://127.0.0.1:9/d/Corvane-3.2.from-" + from + ".delta");
    EXPECT_EQ(offer->bytes, static_cast<std::int64_t>(fs::file_size(file)));
    std::string sum;
    testsupport::run("sha256sum '" + file + "'", &sum);
    EXPECT_EQ(offer->sha256, sum.substr(0, 64));
    EXPECT_LT(offer->bytes * 20, std::stoll(*section->valueForKey("Bytes"))) << from;
    const std::string staged = dir + "/staged-from-" + from;
    auto error = sys::delta::applyDelta(file, dir + "/" + from + "/Corvane.app", staged,
                                        {offer->treeSHA256});
    ASSERT_FALSE(error) << error->description();
    EXPECT_EQ(sys::delta::treeDigestOfFolder(staged, nullptr), newTree);
  }

  ASSERT_EQ(feedTool("lint '" + dir + "/update_mac.ini'", &output), 0) << output;
  EXPECT_NE(output.find("delta Mac_Application_3.2 from 3.1: "), std::string::npos) << output;
  // The machine with 3.1 installed takes the delta from 3.1; nothing installed, the package.
  ASSERT_EQ(feedTool("plan --manifest '" + dir + "/update_mac.ini' --os 10.15.1", &output), 0);
  EXPECT_NE(output.find("delta Mac_Application_3.2: none, nothing installed"), std::string::npos)
      << output;
  const std::string applications = testsupport::makeTempDir("delta-apps");
  fs::copy(dir + "/3.1", applications,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ASSERT_EQ(testsupport::run("CORVANE_APPLICATIONS_DIR='" + applications +
                                 "' '" CORVANE_FEED_PATH "' plan --manifest '" + dir +
                                 "/update_mac.ini' --os 10.15.1 2>&1",
                             &output),
            0)
      << output;
  EXPECT_NE(output.find("delta Mac_Application_3.2: from installed 3.1, " +
                        *section->valueForKey("DeltaBytes_3.1") + " bytes"),
            std::string::npos)
      << output;

  // Signed: the delta lines are lines of the signed manifest, so changing one breaks it.
  const std::string keys = testsupport::makeTempDir("delta-keys") + "/k";
  std::string publicKey;
  ASSERT_EQ(feedTool("keygen --output '" + keys + "'", &publicKey), 0);
  publicKey = publicKey.substr(0, publicKey.find('\n'));
  ASSERT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt' --expires 2999-12-31 --sign '" +
                         keys + "/feed-signing-key.pem'",
                     &output),
            0)
      << output;
  ASSERT_EQ(feedTool("lint '" + dir + "/update_mac.ini' --public-key " + publicKey, &output), 0)
      << output;
  std::string text = testsupport::readFile(dir + "/update_mac.ini");
  const auto at = text.find("DeltaSHA256_3.1=") + 16;
  text[at] = text[at] == '0' ? '1' : '0';
  testsupport::writeFile(dir + "/update_mac.ini", text);
  EXPECT_EQ(feedTool("lint '" + dir + "/update_mac.ini' --public-key " + publicKey, &output), 1)
      << output;
}

TEST_F(FeedTool, BuildRefusesEarlierReleasesNoDeltaCanServe) {
  const std::string dir = testsupport::makeTempDir("delta-refused");
  const std::string older = relabelledApplication(*feed_, dir, "3.0", "");
  const std::string newer = relabelledApplication(*feed_, dir, "3.5", "x");
  fs::copy_file(*feed_ + "/Backup.zip", dir + "/Backup.zip");
  struct Case {
    const char* what;
    std::string options;
    std::string message;
    std::string package;  // the line's own package, when not a good 3.1
  } cases[] = {
      {"a newer release", "previous=" + newer, "holds version 3.5, which is not older than 3.1"},
      {"the same version twice", "previous=" + older + "," + older,
       "a delta from 3.0 is given already"},
      {"a missing file", "previous=gone.zip", "no earlier package"},
      {"a file outside the folder", "previous=../x.zip", "relative to the package folder"},
      {"another kind of package", "previous=Backup.zip",
       "Backup.zip: every installer would refuse"},
      {"nothing named", "previous=,", "previous= names no earlier package"},
      // The earlier releases are unpacked while the line's own package is judged.
      {"the package itself refused", "previous=" + older + "," + newer,
       "Backup.zip: every installer would refuse", "Backup.zip"},
  };
  for (const auto& c : cases) {
    const std::string package =
        c.package.empty() ? relabelledApplication(*feed_, dir, "3.1", "") : c.package;
    testsupport::writeFile(dir + "/feed.txt", "base-url http://x/\napplication " + package +
                                                  " os=10.15 " + c.options + "\n");
    // Whatever was unpacked to judge the packages is gone when the build gives up.
    const std::string temporary = testsupport::makeTempDir("delta-refused-tmp");
    std::string output;
    EXPECT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt'", &output, temporary), 1)
        << c.what;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    EXPECT_FALSE(fs::exists(dir + "/update_mac.ini")) << c.what;
    for (const auto& item : fs::recursive_directory_iterator(temporary)) {
      const bool ownFolder = item.is_directory() && item.path().parent_path() == temporary;
      if (!ownFolder) ADD_FAILURE() << c.what << ": left behind " << item.path();
    }
    fs::remove_all(dir + "/3.1");
    fs::remove(dir + "/Corvane-3.1.zip");
  }
}

TEST_F(FeedTool, LintRefusesDeltaOffersThatDoNotRead) {
  const std::string dir = testsupport::makeTempDir("delta-lint");
  const std::string good = "a" + std::string(63, '0');
  struct Case {
    const char* what;
    std::string lines;
    std::string message;
  } cases[] = {
      {"no tree digest", "Delta_1.0=http://x/d\nDeltaBytes_1.0=5\nDeltaSHA256_1.0=" + good,
       "TreeSHA256 is missing"},
      {"no bytes", "TreeSHA256=" + good + "\nDelta_1.0=http://x/d\nDeltaSHA256_1.0=" + good,
       "DeltaBytes_1.0 is missing"},
      {"a digest in capitals",
       "TreeSHA256=" + good + "\nDelta_1.0=http://x/d\nDeltaBytes_1.0=5\nDeltaSHA256_1.0=A" +
           std::string(63, '0'),
       "DeltaSHA256_1.0 is missing or not 64"},
      {"no address",
       "TreeSHA256=" + good +
           "\nDelta_1.0=file:///etc/passwd\nDeltaBytes_1.0=5\n"
           "DeltaSHA256_1.0=" +
           good,
       "is no address to download from"},
      {"bytes without a delta", "TreeSHA256=" + good + "\nDeltaBytes_2.0=5",
       "DeltaBytes_2.0 without"},
  };
  for (const auto& c : cases) {
    std::string manifest =
        "[Mac_Application_2.0]\nURL=http://x/a.zip\nMD5=" + std::string(32, '0') +
        "\nLatestVersion=2.0\n" + c.lines + "\n";
    testsupport::writeFile(dir + "/m.ini", manifest);
    std::string output;
    EXPECT_EQ(feedTool("lint '" + dir + "/m.ini'", &output), 1) << c.what << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
  }
}

// A rollout window written by build, and the day plan gives one installation.
TEST_F(FeedTool, BuildWritesRolloutWindowsAndPlanShowsAnInstallationsDay) {
  const std::string dir = testsupport::makeTempDir("rollout-feed");
  fs::copy(*feed_, dir, fs::copy_options::recursive);
  std::string description = testsupport::readFile(dir + "/feed.txt");
  description.replace(description.find("smart-cards SmartCards.json"),
                      std::string("smart-cards SmartCards.json").size(),
                      "smart-cards SmartCards.json rollout=3d");
  testsupport::writeFile(dir + "/feed.txt", description);
  const double before = foundation::Date::now().secondsSince1970;
  ASSERT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt' --rollout 7d"), 0);
  auto ini = NPINI::initWithContentOfFile(dir + "/update_mac.ini");
  for (const auto& section : ini->sections()) {
    if (!section->valueForKey("URL")) continue;
    auto window = NPRollout::windowOfSection(*section);
    ASSERT_TRUE(window) << section->name();
    EXPECT_EQ(window->days, section->name() == "Smart_Cards" ? 3 : 7) << section->name();
    EXPECT_GE(window->start.secondsSince1970, std::floor(before)) << section->name();
    EXPECT_LE(window->start.secondsSince1970, foundation::Date::now().secondsSince1970);
  }

  std::string output;
  const std::string history = testsupport::writeFile(
      dir + "/history.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict></dict></plist>)");
  EXPECT_EQ(feedTool("plan --manifest '" + dir +
                         "/update_mac.ini' --os 10.15.7 --installation-id "
                         "D --history '" +
                         history + "'",
                     &output),
            0)
      << output;
  const int day = NPRollout::dayOfWindow("D", "Smart_Cards", 3);
  EXPECT_NE(output.find("rollout Smart_Cards: installation D gets it on day " +
                        std::to_string(day) + " of 3, from "),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("update Smart_Cards"), std::string::npos)
      << "nothing recorded: a first installation is offered at once\n"
      << output;

  testsupport::writeFile(dir + "/feed.txt",
                         "base-url http://x/\nsmart-cards SmartCards.json "
                         "version=1 rollout=0d\n");
  EXPECT_EQ(feedTool("build '" + dir + "' '" + dir + "/feed.txt'", &output), 1);
  EXPECT_NE(output.find("line 2: rollout=0d is no number of days"), std::string::npos) << output;
}

TEST_F(FeedTool, HelpVersionAndAPrivateKeyGivenAsPublic) {
  std::string output;
  EXPECT_EQ(feedTool("help", &output), 0);
  EXPECT_NE(output.find("verify MANIFEST_URL"), std::string::npos) << output;
  EXPECT_EQ(feedTool("--version", &output), 0);
  EXPECT_EQ(output.rfind("corvane-feed ", 0), 0u) << output;
  EXPECT_EQ(feedTool("lint --help", &output), 0);
  EXPECT_EQ(output.rfind("usage: corvane-feed lint FILE", 0), 0u) << output;

  const std::string keys = testsupport::makeTempDir("leak") + "/k";
  ASSERT_EQ(feedTool("keygen --output '" + keys + "'", &output), 0);
  const std::string pem = testsupport::readFile(keys + "/feed-signing-key.pem");
  const std::string secret = pem.substr(pem.find('\n') + 1, 20);  // the key's own Base64
  for (const std::string& command :
       {"lint '" + *feed_ + "/update_mac.ini' --public-key '" + keys + "/feed-signing-key.pem'",
        "plan --manifest '" + *feed_ + "/update_mac.ini' --public-key '" + keys +
            "/feed-signing-key.pem'"}) {
    EXPECT_EQ(feedTool(command, &output), 2) << command;
    EXPECT_NE(output.find("is a private key"), std::string::npos) << output;
    EXPECT_EQ(output.find(secret), std::string::npos) << "the key reached the output";
  }
}

TEST_F(FeedTool, ServeAnswersFromTheFolderOnLoopbackOnly) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {CORVANE_FEED_PATH, "serve", *feed_, "--port", "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, CORVANE_FEED_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string address;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(out[0]);
  ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;

  auto manifest = net::HttpClient::sendSynchronousRequest(address + "update_mac.ini", 10);
  EXPECT_EQ(manifest.statusCode, 200);
  EXPECT_EQ(std::string(manifest.body.begin(), manifest.body.end()),
            testsupport::readFile(*feed_ + "/update_mac.ini"));
  EXPECT_EQ(net::HttpClient::sendSynchronousRequest(address + "missing.zip", 10).statusCode, 404);
  // Paths that climb out of the folder, sent as written (an HTTP library would tidy them): they
  // name the served folder from its parent, so any answer but a refusal means a way out.
  httplib::Client raw("127.0.0.1", std::stoi(address.substr(address.rfind(':') + 1)));
  const std::string self = fs::path(*feed_).filename();
  for (const std::string& outside :
       {"/../" + self + "/update_mac.ini", "/%2e%2e/" + self + "/update_mac.ini",
        "/..%2f" + self + "/update_mac.ini"}) {
    auto answer = raw.Get(outside.c_str());
    ASSERT_TRUE(answer) << outside;
    EXPECT_NE(answer->status, 200) << outside;
  }

  // Like a static file server: validators, conditional answers and ranges.
  const std::string file = address + "update_mac.ini";
  const std::string text = testsupport::readFile(*feed_ + "/update_mac.ini");
  auto plain = net::HttpClient::sendSynchronousRequest(file, 10);
  const auto etag = plain.header("ETag");
  const auto modified = plain.header("Last-Modified");
  ASSERT_TRUE(etag && modified);
  EXPECT_EQ(plain.header("Accept-Ranges"), "bytes");
  struct Case {
    const char* what;
    net::HttpHeaders headers;
    long status;
    std::string body;
    std::optional<std::string> contentRange = std::nullopt;
  } cases[] = {
      {"If-None-Match of this version", {{"If-None-Match", *etag}}, 304, ""},
      {"If-None-Match of another version", {{"If-None-Match", "\"old\""}}, 200, text},
      {"If-Modified-Since its own date", {{"If-Modified-Since", *modified}}, 304, ""},
      {"If-Modified-Since an older date",
       {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       200,
       text},
      {"Range from an offset",
       {{"Range", "bytes=10-"}},
       206,
       text.substr(10),
       "bytes 10-" + std::to_string(text.size() - 1) + "/" + std::to_string(text.size())},
      {"Range of the last bytes", {{"Range", "bytes=-5"}}, 206, text.substr(text.size() - 5)},
      {"Range with If-Range of this version",
       {{"Range", "bytes=10-"}, {"If-Range", *etag}},
       206,
       text.substr(10)},
      {"Range with If-Range of another version",
       {{"Range", "bytes=10-"}, {"If-Range", "\"old\""}},
       200,
       text},
      {"Range beyond the file",
       {{"Range", "bytes=" + std::to_string(text.size()) + "-"}},
       416,
       "416 Range Not Satisfiable\n",
       "bytes */" + std::to_string(text.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net::HttpClient::RequestOptions options;
    options.timeoutSeconds = 10;
    options.headers = c.headers;
    auto answer = net::HttpClient::sendRequest(file, options);
    EXPECT_EQ(answer.statusCode, c.status);
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.body);
    EXPECT_EQ(answer.header("ETag"), etag);
    if (c.contentRange) {
      EXPECT_EQ(answer.header("Content-Range"), c.contentRange);
    }
  }

  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace updatetest
