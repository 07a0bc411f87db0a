// corvane-feed build and serve, run as a publisher runs them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Net/HttpClient.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

extern char** environ;
namespace fs = std::filesystem;

namespace updatetest {
namespace {

int feedTool(const std::string& arguments, std::string* output = nullptr) {
  return testsupport::run("'" CORVANE_FEED_PATH "' " + arguments + " 2>&1", output);
}

class FeedTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nettest::clearProxyEnvironment();
    feed_ = new std::string(testsupport::makeTempDir("sample-feed"));
    ASSERT_EQ(testsupport::run("'" + testsupport::sourceDir() + "/scripts/make-sample-feed' '" +
                               *feed_ + "' --build '" + testsupport::binaryDir() +
                               "' --base-url http://feed.example:8765/updates/ --os 10.15,11.2"
                               " --installer-for 1.0.0,1.0.1 >/dev/null"),
              0);
  }
  static std::string* feed_;
};
std::string* FeedTool::feed_ = nullptr;

TEST_F(FeedTool, BuildTakesURLDigestLengthAndVersionsFromTheFiles) {
  auto ini = NPINI::initWithContentOfFile(*feed_ + "/update_mac.ini");
  std::vector<std::string> names;
  for (const auto& s : ini->sections()) names.push_back(s->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Mac_Installer_Taven", "Mac_Installer_Taven_1.1.0",
                                             "Mac_Application", "Mac_Application_3.1.0.12",
                                             "Mac_Module_Backup_1.4.2", "Device_XML", "Device_Icon",
                                             "Smart_Cards", "Notification_Cards"}));
  auto index = ini->sectionWithName("Mac_Installer_Taven");
  EXPECT_EQ(index->valueForKey("1.0.0"), "Mac_Installer_Taven_1.1.0");
  EXPECT_EQ(index->valueForKey("1.0.1"), "Mac_Installer_Taven_1.1.0");
  auto apps = ini->sectionWithName("Mac_Application");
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
  for (const auto& [name, file] : files) {
    auto section = ini->sectionWithName(name);
    ASSERT_TRUE(section) << name;
    const std::string path = *feed_ + "/" + file;
    std::string md5sum;
    testsupport::run("md5sum '" + path + "'", &md5sum);
    EXPECT_EQ(section->valueForKey("URL"), std::string("http://feed.example:8765/updates/") + file)
        << name;
    EXPECT_EQ(section->valueForKey("MD5"), md5sum.substr(0, 32)) << name;
    EXPECT_EQ(section->valueForKey("Bytes"), std::to_string(fs::file_size(path))) << name;
  }
  EXPECT_EQ(ini->sectionWithName("Smart_Cards")->valueForKey("LatestVersion"), "1");
  EXPECT_EQ(ini->sectionWithName("Mac_Module_Backup_1.4.2")->valueForKey("LatestVersion"), "1.4.2");
}

TEST_F(FeedTool, BuildRefusesWhatWouldMakeABrokenFeed) {
  const std::string dir = testsupport::makeTempDir("bad-feed");
  testsupport::writeFile(dir + "/cards.json", "{}");
  testsupport::writeFile(dir + "/plain.txt", "text");
  testsupport::run("cd '" + dir + "' && zip -q nobundle.zip plain.txt");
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
       "does not hold a bundle"},
      {"application without systems", "base-url http://x/\napplication nobundle.zip\n",
       "does not hold a bundle"},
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
                     "' --expires 2999-12-31"),
            0);
  const std::string manifest = dir + "/update_mac.ini";
  auto ini = NPINI::initWithContentOfFile(manifest);
  EXPECT_EQ(ini->sectionWithName("Feed")->valueForKey("Expires"), "2999-12-31");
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
  EXPECT_NE(output.find("signature: signature valid\nexpires: 2999-12-31T00:00:00Z\n"),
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
