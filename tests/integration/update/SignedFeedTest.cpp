// Signed feeds end to end on the engine: an installer that carries publisher keys installs only
// what the publisher signed, and every way of tampering with the feed between the publisher and
// the user ends in a failure with nothing installed and the old application intact.
#include <functional>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Signature.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

constexpr const char* kApp = "Mac_Application_3.1.0.12";
using foundation::Ed25519;

std::string sha256Of(const std::string& bytes) {
  foundation::SHA256Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::SHA256Digest::hexString(digest.finish());
}

std::string md5Of(const std::string& bytes) {
  foundation::MD5Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::MD5Digest::hexString(digest.finish());
}

// What one attempt came to: the check's error, or the run's.
struct Attempt {
  foundation::ErrorPtr checkError;
  std::size_t offered = 0;
  foundation::ErrorPtr runError;
  bool ran = false;
};

class SignedFeed : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    publisher_ = *Ed25519::generateKeyPair();
    other_ = *Ed25519::generateKeyPair();
    foundation::FileManager::defaultManager().createDirectoryAtPath(NPUpdateHelper::supportFolder(),
                                                                    true);
    makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
    serveSampleApp("/app.zip");
    useKeys({publisher_});
  }

  // Rewrites the sandbox installer's bundle information with these keys (none: no key at all).
  void useKeys(const std::vector<Ed25519::KeyPair>& keys) {
    const std::string bundle = foundation::Bundle::mainBundle()->bundlePath();
    foundation::Dictionary info{{"CFBundleIdentifier", NPInstallerBundleIdentifier},
                                {"CFBundleVersion", "1.0.0"}};
    std::string texts;
    for (const auto& key : keys) texts += Ed25519::publicKeyText(key.publicKey) + " ";
    if (!keys.empty()) info.set(NPAppUpdatePublicKeysKey, texts);
    ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(std::move(info)),
                                                    bundle + "/Contents/Info.plist"));
    foundation::Bundle::setMainBundlePath(bundle);
  }

  std::string packageSection(const std::string& name, const std::string& path) const {
    return manifestFor(name, path, {});
  }
  std::string manifestFor(const std::string& name, const std::string& path,
                          std::map<std::string, std::string> extra) const {
    extra.emplace("SHA256", sha256Of(const_cast<SignedFeed*>(this)->server().bytes(path)));
    return manifest({{name, path, extra}});
  }
  static std::string signature(const std::string& manifest, const Ed25519::KeyPair& key) {
    return NPFeedTrust::signatureFileText(*Ed25519::sign(key.privateKeyPEM, manifest));
  }
  // Without a signature the server answers 404 for it.
  void publish(const std::string& manifest, const std::optional<std::string>& signature) {
    server().put("/update_mac.ini", manifest);
    if (signature) server().put("/update_mac.ini.sig", *signature);
  }

  // The flow's steps: a check, then the run over what it offered.
  Attempt attempt() {
    Attempt a;
    auto engine = NPUpdateHelper::initWithUpdateURL(
        foundation::URL::URLWithString(server().url("/update_mac.ini")));
    engine->setTerminateHandler([this] { ++terminations; });
    std::optional<NPSectionList> found;
    engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                                 foundation::ErrorPtr error,
                                                 const std::optional<foundation::Dictionary>&) {
      a.checkError = error;
      found = list;
    });
    EXPECT_TRUE(mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
    a.offered = found ? found->size() : 0;
    if (!a.checkError && found && !found->empty()) {
      RunOutcome run = runUpdate(engine, *found);
      a.runError = run.error;
      a.ran = true;
    }
    return a;
  }

  Ed25519::KeyPair publisher_, other_;
};

// What becomes of an attempt.
enum class Outcome {
  Installed,       // the new application is in place
  FeedRefused,     // the check fails: "NPUpdateHelperErrorDomain" code 3
  PackageRefused,  // the run fails before installing: code 1
  OlderRefused,    // the run fails before installing: code 4
  NothingOffered,  // the check finds nothing to do
};

struct Feed {
  std::string manifest;
  std::optional<std::string> signature;
};

class Tampering;

struct TamperCase {
  const char* what;
  // Builds the feed as served; the fixture has served the sample application at /app.zip.
  std::function<Feed(Tampering&)> feed;
  Outcome outcome;
  bool md5Disabled = false;
};

class Tampering : public SignedFeed, public ::testing::WithParamInterface<TamperCase> {
 public:
  // The feed the publisher signed, for the cases to start from.
  Feed good(const std::string& before = "") {
    std::string text = before + packageSection(kApp, "/app.zip");
    return {text, signature(text, publisher_)};
  }
  Feed signedBy(const std::string& text, const Ed25519::KeyPair& key) {
    return {text, signature(text, key)};
  }
  Feed signedByOther(const std::string& text) { return signedBy(text, other_); }
  Feed publisherSigned(const std::string& text) { return signedBy(text, publisher_); }
  std::string served(const std::string& path) { return server().bytes(path); }
  std::string url(const std::string& path) { return server().url(path); }
  std::string manifestWith(const std::vector<PackageSection>& sections) {
    return manifest(sections);
  }
  std::string packageManifest(const std::string& name, const std::string& path) {
    return manifestFor(name, path, {});
  }
  std::string servedZip(const std::string& path, const std::string& version,
                        const std::string& extraFile = "") {
    const std::string dir = testsupport::makeTempDir("pkg");
    foundation::FileManager::defaultManager().copyItemAtPath(sampleAppBundle(),
                                                             dir + "/Corvane.app");
    if (!version.empty()) makeBundle(dir + "/Corvane.app", NPApplicationBundleIdentifier, version);
    if (!extraFile.empty()) testsupport::writeFile(dir + "/Corvane.app/" + extraFile, "x");
    std::string zip = makeZip(dir + "/p.zip", dir, {"Corvane.app"});
    server().putFile(path, zip);
    return testsupport::readFile(zip);
  }
};

TEST_P(Tampering, EndsAsExpectedWithTheOldApplicationIntact) {
  const TamperCase& c = GetParam();
  if (c.md5Disabled)
    foundation::UserDefaults::standardUserDefaults()->setBool(NPMD5VerificationDisabledKey, true);
  Feed feed = c.feed(*this);
  publish(feed.manifest, feed.signature);
  foundation::ScopedLogCapture log;
  Attempt a = attempt();

  auto logged = [&](const std::string& part) {
    for (const auto& line : log.messages())
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  switch (c.outcome) {
    case Outcome::Installed:
      EXPECT_EQ(a.checkError, nullptr) << foundation::format("%@", a.checkError);
      EXPECT_EQ(a.runError, nullptr) << foundation::format("%@", a.runError);
      EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
      return;
    case Outcome::FeedRefused:
      ASSERT_TRUE(a.checkError);
      EXPECT_EQ(a.checkError->domain(), NPUpdateHelperErrorDomain);
      EXPECT_EQ(a.checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
      EXPECT_EQ(a.checkError->userInfo().string(foundation::NSLocalizedDescriptionKey),
                NPLocalizedString("IDS_INSTALLER_FEED_NOT_TRUSTED"));
      EXPECT_TRUE(logged("the signature of ini file is not valid"));
      EXPECT_FALSE(a.ran);
      EXPECT_FALSE(exists(NPUpdateHelper::cachedManifestPath())) << "a refused feed is not cached";
      break;
    case Outcome::PackageRefused:
      ASSERT_TRUE(a.runError);
      EXPECT_EQ(a.runError->domain(), NPUpdateHelperErrorDomain);
      EXPECT_EQ(a.runError->code(), NPUpdateHelperErrorMD5Mismatch);
      EXPECT_TRUE(logged("sha256 is wrong"));
      break;
    case Outcome::OlderRefused:
      ASSERT_TRUE(a.runError);
      EXPECT_EQ(a.runError->domain(), NPUpdateHelperErrorDomain);
      EXPECT_EQ(a.runError->code(), NPUpdateHelperErrorOlderVersion);
      break;
    case Outcome::NothingOffered:
      EXPECT_EQ(a.checkError, nullptr);
      EXPECT_EQ(a.offered, 0u);
      break;
  }
  EXPECT_EQ(bundleVersion(installedApp()), "3.0") << "the old application is intact";
  EXPECT_FALSE(exists(installedApp() + "/Contents/MacOS/Corvane")) << "nothing of the package";
  EXPECT_FALSE(exists(NPUpdateHelper::supportFolder() + "/SmartCards"));
  EXPECT_EQ(terminations, c.outcome == Outcome::NothingOffered ? 1 : 0)
      << "the application is handed over only when nothing is due";
}

// The manifest's MD5 is that of the swapped package (an MD5 collision); only the SHA-256 the
// publisher signed tells the two apart.
Feed swappedPackage(Tampering& t) {
  const std::string good = t.served("/app.zip");
  const std::string evil = t.servedZip("/app.zip", "", "Contents/Resources/evil");
  return t.publisherSigned(
      t.manifestWith({{kApp, "/app.zip", {{"MD5", md5Of(evil)}, {"SHA256", sha256Of(good)}}}}));
}

const TamperCase kTamperCases[] = {
    {"the publisher's feed", [](Tampering& t) { return t.good(); }, Outcome::Installed},
    {"one byte of the manifest changed",
     [](Tampering& t) {
       Feed feed = t.good();
       auto at = feed.manifest.find("Bytes=") + 6;
       feed.manifest[at] = feed.manifest[at] == '9' ? '8' : '9';
       return feed;
     },
     Outcome::FeedRefused},
    {"a section added",
     [](Tampering& t) {
       Feed feed = t.good();
       feed.manifest += "[Smart_Cards]\nURL=" + t.url("/app.zip") + "\nLatestVersion=9\n";
       return feed;
     },
     Outcome::FeedRefused},
    {"the signature missing",
     [](Tampering& t) {
       Feed feed = t.good();
       feed.signature.reset();
       return feed;
     },
     Outcome::FeedRefused},
    {"signed by another key", [](Tampering& t) { return t.signedByOther(t.good().manifest); },
     Outcome::FeedRefused},
    {"the manifest truncated",
     [](Tampering& t) {
       Feed feed = t.good();
       feed.manifest.resize(feed.manifest.rfind("Bytes="));
       return feed;
     },
     Outcome::FeedRefused},
    {"the signature truncated",
     [](Tampering& t) {
       Feed feed = t.good();
       feed.signature->resize(40);
       return feed;
     },
     Outcome::FeedRefused},
    {"an expired feed", [](Tampering& t) { return t.good("[Feed]\nExpires=2001-01-01\n"); },
     Outcome::FeedRefused},
    {"an expiry that is no date", [](Tampering& t) { return t.good("[Feed]\nExpires=soon\n"); },
     Outcome::FeedRefused},
    {"a feed that expires later",
     [](Tampering& t) { return t.good("[Feed]\nExpires=2999-01-01T00:00:00Z\n"); },
     Outcome::Installed},
    {"the package swapped for one with the manifest's MD5", swappedPackage,
     Outcome::PackageRefused},
    {"the same with MD5 checking switched off", swappedPackage, Outcome::PackageRefused, true},
    {"a package section without SHA256",
     [](Tampering& t) {
       return t.publisherSigned(t.manifestWith({{kApp, "/app.zip"}}));
     },
     Outcome::PackageRefused},
    // An older feed of the publisher replayed: its application is older than the installed one.
    {"a downgrade by an older feed",
     [](Tampering& t) {
       t.servedZip("/old.zip", "2.9");
       return t.publisherSigned(t.packageManifest("Mac_Application_2.9", "/old.zip"));
     },
     Outcome::NothingOffered},
    // A section whose name promises a newer version than its package holds.
    {"a downgrade inside a newer-named package",
     [](Tampering& t) {
       t.servedZip("/old.zip", "2.9");
       return t.publisherSigned(t.packageManifest("Mac_Application_3.2", "/old.zip"));
     },
     Outcome::OlderRefused},
};

INSTANTIATE_TEST_SUITE_P(Cases, Tampering, ::testing::ValuesIn(kTamperCases),
                         [](const auto& info) { return testsupport::caseName(info.param.what); });

TEST_F(SignedFeed, CachedCopyServesOnlyWhileItsSignatureHolds) {
  std::string text = packageSection(kApp, "/app.zip");
  publish(text, signature(text, publisher_));
  Attempt first = attempt();
  ASSERT_EQ(first.checkError, nullptr);
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedSignaturePath()),
            signature(text, publisher_));
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");  // due again

  // A tampered answer: the cached copy, signed, serves instead.
  publish(text + "[Smart_Cards]\nURL=http://127.0.0.1/x\n", signature(text, publisher_));
  Attempt fromCache = attempt();
  EXPECT_EQ(fromCache.checkError, nullptr);
  EXPECT_EQ(fromCache.runError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  stopLaunched(NPApplicationBundleIdentifier, installedApp());

  // A cached copy whose signature no longer fits is not used either.
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  testsupport::writeFile(NPUpdateHelper::cachedManifestPath(), text + "\n");
  foundation::ScopedLogCapture log;
  Attempt refused = attempt();
  ASSERT_TRUE(refused.checkError);
  EXPECT_EQ(refused.checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
  EXPECT_EQ(bundleVersion(installedApp()), "3.0");
  bool loggedCache = false;
  for (const auto& line : log.messages())
    loggedCache =
        loggedCache || line.find("the cached ini file is not trusted") != std::string::npos;
  EXPECT_TRUE(loggedCache);
}

TEST_F(SignedFeed, EitherOfTwoKeysServesForRotation) {
  const Ed25519::KeyPair next = *Ed25519::generateKeyPair();
  useKeys({publisher_, next});
  std::string text = packageSection(kApp, "/app.zip");
  publish(text, signature(text, other_));
  EXPECT_EQ(attempt().checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
  publish(text, signature(text, next));
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr);
  EXPECT_EQ(a.runError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
}

TEST_F(SignedFeed, InstallerWithoutKeyReadsASignedFeedAsBefore) {
  useKeys({});
  // Signed by someone, expired, with SHA-256: an installer without keys looks at none of it.
  std::string text = "[Feed]\nExpires=2001-01-01\n" + packageSection(kApp, "/app.zip");
  publish(text, signature(text, other_));
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr);
  EXPECT_EQ(a.runError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_FALSE(exists(NPUpdateHelper::cachedSignaturePath()));
}

TEST_F(SignedFeed, SelfUpdatePackageNeedsItsSHA256Too) {
  const std::string dir = testsupport::makeTempDir("installer");
  makeBundle(dir + "/Corvane Installer.app", NPInstallerBundleIdentifier, "1.1.0");
  server().putFile("/installer.zip", makeZip(dir + "/i.zip", dir, {"Corvane Installer.app"}));
  const std::string real = server().bytes("/installer.zip");
  for (const auto& sha : {std::string(), sha256Of(real + "x")}) {
    std::map<std::string, std::string> extra{{"OSSupport", "All"}, {"SHA256", sha}};
    auto engine =
        engineWithManifest(manifest({{"Mac_Installer_Taven_1.1.0", "/installer.zip", extra}}));
    std::optional<foundation::ErrorPtr> result;
    engine->updateInstaller(
        engine->INI()->sectionWithName("Mac_Installer_Taven_1.1.0"), nullptr,
        [&](const foundation::Value&, foundation::ErrorPtr error) { result = error; });
    ASSERT_TRUE(mainLoop().runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*result) << "SHA256 \"" << sha << "\"";
    EXPECT_EQ((*result)->code(), NPUpdateHelperErrorMD5Mismatch);
    EXPECT_EQ(bundleVersion(foundation::Bundle::mainBundle()->bundlePath()), "1.0.0");
  }
}

// Where the plain copy is refused, root is held to the same digest as the download: the signed
// SHA-256, never the MD5 beside it, which nobody signed for.
TEST_F(SignedFeed, TheRootStepChecksTheSignedSHA256) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  ScopedTmpfs apps(work() + "/Read Only Apps");
  ASSERT_TRUE(apps.mounted());
  useApplicationsFolder(apps.path());
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  ASSERT_TRUE(apps.setReadOnly(true));
  const std::string arguments = work() + "/root-step-arguments";
  useElevationStandIn("printf '%s\\n' \"$@\" > " + sys::shellQuote(arguments) + "\n" +
                      apps.administratorScript());
  std::string text = packageSection(kApp, "/app.zip");
  publish(text, signature(text, publisher_));
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr);
  EXPECT_EQ(a.runError, nullptr) << foundation::format("%@", a.runError);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  const std::string passed = testsupport::readFile(arguments);
  // One argument a line, as the helper receives them.
  EXPECT_NE(passed.find("\nsha256:" + sha256Of(server().bytes("/app.zip")) + "\n"),
            std::string::npos)
      << passed;
  EXPECT_EQ(passed.find("md5:"), std::string::npos) << passed;
}

}  // namespace
}  // namespace updatetest
