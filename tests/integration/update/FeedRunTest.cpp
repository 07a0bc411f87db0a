// A complete update run against nginx serving the generated sample feed over HTTPS, signed by
// the publisher, with a certificate of a local authority: everything the feed offers ends up
// where it belongs, and the application is handed over to. TLS stays verified, and an https
// answer cannot send the installer to plain http.
#include <chrono>
#include <thread>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPModuleReport.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/integration/update/NginxServer.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

std::string support(const std::string& relative) {
  return NPUpdateHelper::supportFolder() + "/" + relative;
}

// Polls 300 times with 50 ms between tries, so about 15 seconds at most. The trailing newline
// marks the text as complete, which keeps a half-written file from being compared. On timeout the
// result is empty, so the caller's comparison fails and the test does not hang.
std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    std::string text = testsupport::readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// A certificate authority of the test's own and a server certificate for 127.0.0.1 it signed,
// made with the openssl program as a publisher of a private server would.
struct LocalAuthority {
  // These are paths into the temporary folder, not PEM text: ca goes into the installer's setting,
  // while certificate and key go to nginx.
  std::string ca, certificate, key;
};

LocalAuthority makeLocalAuthority() {
  const std::string dir = testsupport::makeTempDir("ca");
  // A client that connects to an IP address looks for it as an IP entry among the alternative
  // names, so the common name alone would not do.
  testsupport::writeFile(dir + "/server.ext",
                         "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n");
  // Used by both req calls below. The leading space separates it from the word before, and -nodes
  // leaves the keys without a passphrase, so nothing waits for one to be typed.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The subshell keeps the relative file names inside dir and lets one redirection collect the
  // messages of all three commands. Joined with &&, they stop at the first failure and pass on its
  // status.
  const std::string script =
      "(cd '" + dir + "' && openssl req -x509 -new" + ec +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvane Test Authority'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " && openssl req -new" +
      ec +
      " -keyout server.key -out server.csr -subj /CN=127.0.0.1"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
      " -extfile server.ext -out server.pem)";
  std::string output;
  // An ASSERT cannot be used here, since it returns without a value and this function returns one.
  // The test goes on after a failure, with paths that may name no file.
  EXPECT_EQ(testsupport::run(script + " 2>&1", &output), 0) << output;
  return {dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
}

class FeedRun : public UpdateTest {
 protected:
  void TearDown() override {
    // The standard defaults outlive the fixture object, so the authority set in the test body
    // would otherwise still be there for a later test in the same process.
    foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(
        NPUpdateCertificateAuthorityFileKey);
    UpdateTest::TearDown();
  }
  // An installer built with this publisher key.
  static void useFeedKey(const std::string& key) {
    const std::string bundle = foundation::Bundle::mainBundle()->bundlePath();
    // A failed ASSERT leaves only this helper, before the bundle path is set; the test that called
    // it carries on.
    ASSERT_TRUE(
        foundation::PropertyList::writeFile(foundation::Value(foundation::Dictionary{
                                                {"CFBundleIdentifier", NPInstallerBundleIdentifier},
                                                {"CFBundleVersion", "1.0.0"},
                                                {NPAppUpdatePublicKeysKey, key}}),
                                            bundle + "/Contents/Info.plist"));
    foundation::Bundle::setMainBundlePath(bundle);
  }
  // The check's error with a fresh engine (which reads the settings anew).
  foundation::ErrorPtr checkError(const std::string& url) {
    auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(url));
    engine->setTerminateHandler([this] { ++terminations; });
    // Two levels of "nothing": an empty optional means the handler has not been called yet, while
    // a held nullptr means the check ended without an error.
    std::optional<foundation::ErrorPtr> error;
    engine->checkUpdateWithcompletionHandler(
        [&](const NPSectionList&, foundation::ErrorPtr e,
            const std::optional<foundation::Dictionary>&) { error = e; });
    EXPECT_TRUE(mainLoop().runUntil([&] { return error.has_value(); }, std::chrono::seconds(30)));
    // After a timeout this gives nullptr, the same as a check without error; the failed
    // expectation above is what tells the two apart.
    return error.value_or(nullptr);
  }
};

TEST_F(FeedRun, InstallsEverythingTheSignedSampleFeedOffersOverHTTPS) {
  const LocalAuthority authority = makeLocalAuthority();
  const std::string feed = testsupport::makeTempDir("feed");
  NginxServer nginx(feed, testsupport::makeTempDir("nginx"),
                    NginxServer::TLS{authority.certificate, authority.key});
  ASSERT_TRUE(nginx.running()) << nginx.why();
  const std::string keys = testsupport::makeTempDir("keys") + "/publisher";
  std::string publicKey;
  ASSERT_EQ(testsupport::run("'" CORVANE_FEED_PATH "' keygen --output '" + keys + "' 2>/dev/null",
                             &publicKey),
            0);
  while (!publicKey.empty() && publicKey.back() == '\n') publicKey.pop_back();
  ASSERT_EQ(testsupport::run("'" + testsupport::sourceDir() + "/scripts/make-sample-feed' '" +
                             feed + "' --build '" + testsupport::binaryDir() + "' --base-url " +
                             nginx.url("/") + " --os 10.15 --data-version 3 --sign '" + keys +
                             "/feed-signing-key.pem' --expires 2999-01-01 >/dev/null"),
            0);
  ASSERT_TRUE(exists(feed + "/update_mac.ini.sig"));

  // The publisher's tools trust the private authority through --ca-file alone (the user's
  // setting is not set yet): plan, and verify of every package over https with the signature.
  const std::string tool = "'" CORVANE_FEED_PATH "' ";
  const std::string manifestURL = nginx.url("/update_mac.ini");
  std::string output;
  EXPECT_EQ(testsupport::run(tool + "plan --manifest " + manifestURL + " --os 10.15.7 --ca-file '" +
                                 authority.ca + "' --public-key " + publicKey + " 2>&1",
                             &output),
            0)
      << output;
  EXPECT_EQ(testsupport::run(tool + "verify " + manifestURL + " --os 10.15.7 --ca-file '" +
                                 authority.ca + "' --public-key " + publicKey + " 2>&1",
                             &output),
            0)
      << output;
  EXPECT_NE(output.find("signature: signature valid"), std::string::npos) << output;
  EXPECT_NE(output.find("summary: 7 package(s) checked, 0 failure(s)"), std::string::npos)
      << output;
  EXPECT_EQ(testsupport::run(tool + "verify " + manifestURL + " 2>&1", &output), 1)
      << "without the authority TLS fails: " << output;
  useFeedKey(publicKey);

  // TLS is verified: the local authority is not one of the system's.
  auto untrusted = checkError(nginx.url("/update_mac.ini"));
  ASSERT_TRUE(untrusted);
  EXPECT_EQ(untrusted->domain(), foundation::NSURLErrorDomain);
  EXPECT_EQ(untrusted->code(), -1202) << foundation::format("%@", untrusted);
  foundation::UserDefaults::standardUserDefaults()->setObject(NPUpdateCertificateAuthorityFileKey,
                                                              authority.ca);
  // An https answer that redirects to plain http is not followed.
  auto redirected = checkError(nginx.url("/to-plain-http/update_mac.ini"));
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->code(), -1002) << foundation::format("%@", redirected);
  // The plain server serves the same files, but the feed was signed for its https address.
  auto plain =
      checkError("http://127.0.0.1:" + std::to_string(nginx.plainPort()) + "/update_mac.ini");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->code(), NPUpdateHelperErrorFeedNotTrusted) << foundation::format("%@", plain);
  EXPECT_FALSE(exists(installedApp())) << "checks alone install nothing";

  std::vector<foundation::Dictionary> reports;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      NPPlugInInstalledNotification,
      [&](const foundation::Notification& n) { reports.push_back(n.userInfo); });
  foundation::UserDefaults::standardUserDefaults()->setDate(NPInstallerLastLaunchDateKey,
                                                            foundation::Date{1700000000});
  // The installer's log folder lies in it, so it exists before the first check.
  foundation::FileManager::defaultManager().createDirectoryAtPath(NPUpdateHelper::supportFolder(),
                                                                  true);
  auto engine = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(nginx.url("/update_mac.ini")));
  engine->setTerminateHandler([this] { ++terminations; });

  // What the flow does: check, then run with what the check found.
  std::optional<NPSectionList> found;
  engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                               foundation::ErrorPtr error,
                                               const std::optional<foundation::Dictionary>&) {
    EXPECT_EQ(error, nullptr);
    found = list;
  });
  ASSERT_TRUE(mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
  std::vector<std::string> names;
  for (const auto& s : *found) names.push_back(s->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Mac_Application_3.1.0.12", "Mac_Module_Backup_1.4.2",
                                             "Device_XML", "Device_Icon", "Smart_Cards",
                                             "Notification_Cards"}));
  RunOutcome run = runUpdate(engine, *found);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);

  ASSERT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_EQ(bundleVersion(engine->pluginDirectory() + "/Backup.plexoplugin"), "1.4.2");
  EXPECT_EQ(testsupport::readFile(support("Devices/devices.data")),
            foundation::base64EncodedString(testsupport::readFile(feed + "/devices.xml")));
  EXPECT_TRUE(exists(support("Devices/Icons/cv-100.svg")));
  EXPECT_EQ(testsupport::readFile(support("SmartCards/SmartCards.json")),
            testsupport::readFile(feed + "/SmartCards.json"));
  EXPECT_EQ(testsupport::readFile(support("Notifications/Notifications.json")),
            testsupport::readFile(feed + "/Notifications.json"));

  auto history = foundation::PropertyList::readDictionary(NPUpdateHelper::historyPath());
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, (foundation::Dictionary{{"Device_XML", "3"},
                                              {"Device_Icon", "3"},
                                              {"Smart_Cards", "3"},
                                              {"Notification_Cards", "3"}}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].string("moduleName"), "Backup");
  EXPECT_EQ(reports[0].string("moduleInstallStatus"), "success");
  EXPECT_EQ(reports[0].boolean("firstInstallation"), true);
  EXPECT_FLOAT_EQ(run.progress.back().first, 1.0f);

  // Handed over: the application runs with the window origin and the installer's launch date.
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(waitForFile(support("launch-arguments.txt")),
            "-NPWindowOrigin\t0\t0\t-InstallerLaunchDate\t1700000000\n");

  // Everything is current now: a second check finds nothing, and launches at once.
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
  auto again = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(nginx.url("/update_mac.ini")));
  again->setTerminateHandler([this] { ++terminations; });
  std::optional<std::size_t> left;
  again->checkUpdateWithcompletionHandler(
      [&](const NPSectionList& list, foundation::ErrorPtr,
          const std::optional<foundation::Dictionary>&) { left = list.size(); });
  ASSERT_TRUE(mainLoop().runUntil([&] { return left.has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(*left, 0u);
  EXPECT_TRUE(again->checkModulesUpdate().empty());
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedSignaturePath()),
            testsupport::readFile(feed + "/update_mac.ini.sig"));
}

}  // namespace
}  // namespace updatetest
