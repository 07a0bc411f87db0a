// Signed feeds end to end on the engine: an installer that carries publisher keys installs only
// what the publisher signed, and every way of tampering with the feed between the publisher and
// the user ends in a failure with nothing installed and the old application intact.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "App/Model/NPDeltaOffer.h"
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
#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/net/LocalServer.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

// The section name of the sample application's package. Its version is newer than the installed
// 3.0, so an update is due.
constexpr const char* kApp = "Mac_Application_3.1.0.12";
using foundation::Ed25519;

// Takes the bytes themselves, not a path, and gives the digest in the hexadecimal form that the
// manifest uses.
std::string sha256Of(const std::string& bytes) {
  foundation::SHA256Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::SHA256Digest::hexString(digest.finish());
}

// The same for MD5; the swapped package case needs it to make a manifest whose MD5 fits the wrong
// package.
std::string md5Of(const std::string& bytes) {
  foundation::MD5Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::MD5Digest::hexString(digest.finish());
}

// What one attempt came to: the check's error, or the run's.
struct Attempt {
  foundation::ErrorPtr checkError;
  // The number of sections the check passed on; it stays 0 when the check did not answer in time.
  std::size_t offered = 0;
  foundation::ErrorPtr runError;
  // Tells a run that succeeded from one that did not take place, since runError is null in both.
  bool ran = false;
};

class SignedFeed : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // Both pairs are new for each test. The installer is given just the public key of publisher_,
    // so a signature by other_ is well formed but comes from a key it does not know.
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
    // Several keys are joined into one text with blanks between them. The bundle path is set again
    // after the write, although it has not changed, so that the new Info.plist counts.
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

  // The "[Feed]" section a publisher signs: when (seconds after a fixed moment, so feeds can be
  // ordered) and for which address, and any further lines.
  std::string feedSection(int secondsLater = 0, const std::string& more = "",
                          const std::string& path = "/update_mac.ini") {
    return "[Feed]\nSigned=" +
           NPFeedTrust::timeText(foundation::Date{1.8e9 + static_cast<double>(secondsLater)}) +
           "\nAddress=" + server().url(path) + "\n" + more;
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
    // Each attempt makes its own engine, so nothing an earlier engine held in memory carries over;
    // the cached files on disk do.
    Attempt a;
    auto engine = NPUpdateHelper::initWithUpdateURL(
        foundation::URL::URLWithString(server().url("/update_mac.ini")));
    // Counts requests to terminate instead of ending the test process.
    engine->setTerminateHandler([this] { ++terminations; });
    // Also marks the end of the check: an empty list still sets it, so "nothing to do" is told
    // from "no answer yet".
    std::optional<NPSectionList> found;
    engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                                 foundation::ErrorPtr error,
                                                 const std::optional<foundation::Dictionary>&) {
      a.checkError = error;
      found = list;
    });
    EXPECT_TRUE(mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
    a.offered = found ? found->size() : 0;
    // A refused or empty check stops here, with ran still false.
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

// The two texts the server will answer with; without a signature none is published.
struct Feed {
  std::string manifest;
  std::optional<std::string> signature;
};

// Declared ahead because the cases take the fixture as an argument, while the fixture is
// parameterised with the cases.
class Tampering;

struct TamperCase {
  // Also the source of the test's name, see the instantiation below.
  const char* what;
  // Builds the feed as served; the fixture has served the sample application at /app.zip.
  std::function<Feed(Tampering&)> feed;
  Outcome outcome;
  // Switches MD5 checking off in the user defaults, to show that the SHA-256 check does not depend
  // on that setting.
  bool md5Disabled = false;
};

class Tampering : public SignedFeed, public ::testing::WithParamInterface<TamperCase> {
 public:
  // The feed the publisher signed, for the cases to start from.
  Feed good(const std::string& feedLines = "") {
    std::string text = feedSection(0, feedLines) + packageSection(kApp, "/app.zip");
    return {text, signature(text, publisher_)};
  }
  std::string feed(int secondsLater, const std::string& more = "",
                   const std::string& path = "/update_mac.ini") {
    return feedSection(secondsLater, more, path);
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

// Each case goes the same way: build the feed, publish it, check and run, then judge by the
// expected outcome. The outcomes other than Installed leave the switch for the common checks that
// nothing was changed.
TEST_P(Tampering, EndsAsExpectedWithTheOldApplicationIntact) {
  const TamperCase& c = GetParam();
  if (c.md5Disabled)
    foundation::UserDefaults::standardUserDefaults()->setBool(NPMD5VerificationDisabledKey, true);
  Feed feed = c.feed(*this);
  publish(feed.manifest, feed.signature);
  // Capturing starts before the attempt, because the engine's log lines tell apart causes that
  // share an error code.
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
      // Leaves the test here, since the checks after the switch are for an application that was
      // not updated.
      return;
    case Outcome::FeedRefused:
      ASSERT_TRUE(a.checkError);
      EXPECT_EQ(a.checkError->domain(), NPUpdateHelperErrorDomain);
      EXPECT_EQ(a.checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
      EXPECT_EQ(a.checkError->userInfo().string(foundation::NSLocalizedDescriptionKey),
                NPLocalizedString("IDS_INSTALLER_FEED_NOT_TRUSTED"));
      EXPECT_TRUE(logged("the signature of ini file is not valid"));
      // The check's error must also keep the run from starting, so no package is fetched on the
      // word of a refused feed.
      EXPECT_FALSE(a.ran);
      EXPECT_FALSE(exists(NPUpdateHelper::cachedManifestPath())) << "a refused feed is not cached";
      break;
    case Outcome::PackageRefused:
      ASSERT_TRUE(a.runError);
      EXPECT_EQ(a.runError->domain(), NPUpdateHelperErrorDomain);
      // A wrong SHA-256 is reported under the MD5 mismatch code; the log line below shows which
      // digest was meant.
      EXPECT_EQ(a.runError->code(), NPUpdateHelperErrorMD5Mismatch);
      EXPECT_TRUE(logged("sha256 is wrong"));
      break;
    case Outcome::OlderRefused:
      ASSERT_TRUE(a.runError);
      // The sections were offered in this case, so the refusal must come from the version found
      // during the run.
      EXPECT_EQ(a.runError->domain(), NPUpdateHelperErrorDomain);
      EXPECT_EQ(a.runError->code(), NPUpdateHelperErrorOlderVersion);
      break;
    case Outcome::NothingOffered:
      EXPECT_EQ(a.checkError, nullptr);
      EXPECT_EQ(a.offered, 0u);
      break;
  }
  EXPECT_EQ(bundleVersion(installedApp()), "3.0") << "the old application is intact";
  // The old bundle was made without a program file, so finding one would mean that content of the
  // package had been copied in.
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
      t.feed(0) +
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
    {"an expired feed", [](Tampering& t) { return t.good("Expires=2001-01-01\n"); },
     Outcome::FeedRefused},
    {"an expiry that is no date", [](Tampering& t) { return t.good("Expires=soon\n"); },
     Outcome::FeedRefused},
    {"a feed that expires later",
     [](Tampering& t) { return t.good("Expires=2999-01-01T00:00:00Z\n"); }, Outcome::Installed},
    // The beta manifest and its signature copied to the stable address.
    {"a feed signed for another address",
     [](Tampering& t) {
       return t.publisherSigned(t.feed(0, "", "/beta/update_mac.ini") +
                                t.packageManifest(kApp, "/app.zip"));
     },
     Outcome::FeedRefused},
    {"a feed that names no address",
     [](Tampering& t) {
       return t.publisherSigned("[Feed]\nSigned=2027-01-01T00:00:00Z\n" +
                                t.packageManifest(kApp, "/app.zip"));
     },
     Outcome::FeedRefused},
    {"a feed without a signing time",
     [](Tampering& t) {
       return t.publisherSigned("[Feed]\nAddress=" + t.url("/update_mac.ini") + "\n" +
                                t.packageManifest(kApp, "/app.zip"));
     },
     Outcome::FeedRefused},
    // During a rotation the feed carries a line per key; this installer knows the second.
    {"two signatures, the second by the installer's key",
     [](Tampering& t) {
       Feed feed = t.good();
       feed.signature = t.signedByOther(feed.manifest).signature.value() + *feed.signature;
       return feed;
     },
     Outcome::Installed},
    {"the package swapped for one with the manifest's MD5", swappedPackage,
     Outcome::PackageRefused},
    {"the same with MD5 checking switched off", swappedPackage, Outcome::PackageRefused, true},
    {"a package section without SHA256",
     [](Tampering& t) {
       return t.publisherSigned(t.feed(0) + t.manifestWith({{kApp, "/app.zip"}}));
     },
     Outcome::PackageRefused},
    // An older feed of the publisher replayed: its application is older than the installed one.
    {"a downgrade by an older feed",
     [](Tampering& t) {
       t.servedZip("/old.zip", "2.9");
       return t.publisherSigned(t.feed(0) + t.packageManifest("Mac_Application_2.9", "/old.zip"));
     },
     Outcome::NothingOffered},
    // A section whose name promises a newer version than its package holds.
    {"a downgrade inside a newer-named package",
     [](Tampering& t) {
       t.servedZip("/old.zip", "2.9");
       return t.publisherSigned(t.feed(0) + t.packageManifest("Mac_Application_3.2", "/old.zip"));
     },
     Outcome::OlderRefused},
};

// GoogleTest needs a different name for each case, so two cases must not share the same
// description.
INSTANTIATE_TEST_SUITE_P(Cases, Tampering, ::testing::ValuesIn(kTamperCases),
                         [](const auto& info) { return testsupport::caseName(info.param.what); });

TEST_F(SignedFeed, CachedCopyServesOnlyWhileItsSignatureHolds) {
  std::string text = feedSection() + packageSection(kApp, "/app.zip");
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

// An older feed of the publisher, validly signed, served over the newer one (to freeze updates
// at a release with a known fault): the newer cached copy serves and stays byte for byte, and
// without it the older feed is refused outright.
TEST_F(SignedFeed, AnOlderSignedFeedNeverReplacesANewerOne) {
  const std::string newer = feedSection(60) + packageSection(kApp, "/app.zip");
  publish(newer, signature(newer, publisher_));
  ASSERT_EQ(attempt().checkError, nullptr);
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
  const std::string cached = testsupport::readFile(NPUpdateHelper::cachedManifestPath());
  const std::string cachedSignature = testsupport::readFile(NPUpdateHelper::cachedSignaturePath());
  const std::string record = testsupport::readFile(NPUpdateHelper::acceptedRecordPath());
  EXPECT_EQ(cached, newer);
  EXPECT_EQ(record, NPFeedTrust::acceptedRecordText(foundation::Date{1.8e9 + 60},
                                                    server().url("/update_mac.ini")));
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");  // due again

  // Signed a minute earlier, with an expiry far off and nothing to install.
  const std::string older = feedSection(0, "Expires=2999-01-01\n") + manifest({});
  publish(older, signature(older, publisher_));
  {
    foundation::ScopedLogCapture log;
    Attempt a = attempt();
    EXPECT_EQ(a.checkError, nullptr) << foundation::format("%@", a.checkError);
    EXPECT_EQ(a.runError, nullptr);
    EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12") << "the cached copy served";
    stopLaunched(NPApplicationBundleIdentifier, installedApp());
    // The refusal is news even though the check went on: a warning, never silence.
    bool warned = false;
    for (const auto& line : log.lines())
      warned = warned ||
               (line.flag == foundation::LogFlagWarning &&
                line.message.find("the signature of ini file is not valid: feed signed before "
                                  "the one accepted last; the cached ini file serves instead") !=
                    std::string::npos);
    EXPECT_TRUE(warned);
  }
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), cached);
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedSignaturePath()), cachedSignature);
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::acceptedRecordPath()), record);

  // With the cached copy gone, the older feed is refused outright.
  foundation::FileManager::defaultManager().removeItemAtPath(NPUpdateHelper::cachedManifestPath());
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  Attempt refused = attempt();
  ASSERT_TRUE(refused.checkError);
  EXPECT_EQ(refused.checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
  EXPECT_FALSE(exists(NPUpdateHelper::cachedManifestPath()));
  EXPECT_EQ(bundleVersion(installedApp()), "3.0");

  // The newer feed itself, fetched again, is no replay.
  publish(newer, signature(newer, publisher_));
  Attempt again = attempt();
  EXPECT_EQ(again.checkError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
}

// The signature file beside the cached copy is read like the user's other support files: a link
// (to /dev/zero), a FIFO or a huge file there is not read, and the cached copy does not serve.
TEST_F(SignedFeed, TheCachedSignatureIsReadOnlyAsAFileOfTheUsersOwn) {
  const std::string text = feedSection() + packageSection(kApp, "/app.zip");
  const std::string sig = NPUpdateHelper::cachedSignaturePath();
  const std::string good = signature(text, publisher_);
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", sig.c_str()), 0); }},
      {"a link to the good signature",
       [&] {
         const std::string real = testsupport::writeFile(work() + "/real.sig", good);
         ASSERT_EQ(::symlink(real.c_str(), sig.c_str()), 0);
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(sig.c_str(), 0600), 0); }},
      {"a folder", [&] { ASSERT_EQ(::mkdir(sig.c_str(), 0700), 0); }},
      {"the good signature after a mebibyte of blanks",
       [&] { testsupport::writeFile(sig, std::string(1 << 20, '\n') + good); }},
      {"another user's file",
       [&] {
         testsupport::writeFile(sig, good);
         ASSERT_EQ(::chown(sig.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& fm = foundation::FileManager::defaultManager();
    fm.removeItemAtPath(sig);
    testsupport::writeFile(NPUpdateHelper::cachedManifestPath(), text);
    c.plant();
    publish("not a manifest", std::nullopt);  // nothing usable: only the cache could serve
    Attempt a = attempt();
    EXPECT_TRUE(a.checkError);
    EXPECT_FALSE(a.ran);
    EXPECT_EQ(bundleVersion(installedApp()), "3.0");
  }
  // The same cached copy with its signature as a plain file of ours serves.
  foundation::FileManager::defaultManager().removeItemAtPath(sig);
  testsupport::writeFile(sig, good);
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr) << foundation::format("%@", a.checkError);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
}

// A signed feed may not send a package over plain http across the network, where anyone on the
// way reads what the user installs; http to this machine stays allowed. The proxy keeps a
// faulty download on this machine too: it would reach the test's own server.
TEST_F(SignedFeed, APlainHttpPackageOfASignedFeedIsRefused) {
  setenv("http_proxy", server().url("/").c_str(), 1);
  setenv("no_proxy", "127.0.0.1", 1);
  std::map<std::string, std::string> extra{{"URL", "http://downloads.example/app.zip"},
                                           {"SHA256", sha256Of(server().bytes("/app.zip"))}};
  const std::string text = feedSection() + manifest({{kApp, "/app.zip", extra}});
  publish(text, signature(text, publisher_));
  foundation::ScopedLogCapture log;
  Attempt a = attempt();
  unsetenv("http_proxy");
  unsetenv("no_proxy");
  EXPECT_EQ(a.checkError, nullptr);
  ASSERT_TRUE(a.runError);
  EXPECT_EQ(a.runError->domain(), NPUpdateHelperErrorDomain);
  EXPECT_EQ(a.runError->code(), NPUpdateHelperErrorInvalidPackageURL);
  EXPECT_EQ(bundleVersion(installedApp()), "3.0");
  bool logged = false;
  for (const auto& line : log.messages())
    logged = logged || line.find(
                           "refuses the plain http package http://downloads.example/"
                           "app.zip") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A signed self-update installs only an installer that carries one of this installer's keys:
// one without keys would switch signatures off from then on, one with other keys would hand the
// feed to whoever holds them.
TEST_F(SignedFeed, ASelfUpdateKeepsOneOfTheKeys) {
  const Ed25519::KeyPair next = *Ed25519::generateKeyPair();
  struct Case {
    const char* what;
    std::optional<std::string> keys;
    bool installed;
  };
  const Case cases[] = {
      {"no keys", std::nullopt, false},
      {"an empty key list", "", false},
      {"another key only", Ed25519::publicKeyText(other_.publicKey), false},
      {"the next key and this one (a rotation)",
       Ed25519::publicKeyText(next.publicKey) + " " + Ed25519::publicKeyText(publisher_.publicKey),
       true},
  };
  const std::string bundle = foundation::Bundle::mainBundle()->bundlePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::makeTempDir("installer");
    const std::string fresh = dir + "/Corvane Installer.app";
    makeBundle(fresh, NPInstallerBundleIdentifier, "1.1.0");
    if (c.keys) {
      auto info = foundation::PropertyList::readDictionary(fresh + "/Contents/Info.plist");
      ASSERT_TRUE(info);
      info->set(NPAppUpdatePublicKeysKey, *c.keys);
      ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(std::move(*info)),
                                                      fresh + "/Contents/Info.plist"));
    }
    server().putFile("/installer.zip", makeZip(dir + "/i.zip", dir, {"Corvane Installer.app"}));
    std::map<std::string, std::string> extra{
        {"OSSupport", "All"}, {"SHA256", sha256Of(server().bytes("/installer.zip"))}};
    auto engine =
        engineWithManifest(manifest({{"Mac_Installer_Taven_1.1.0", "/installer.zip", extra}}));
    std::optional<foundation::ErrorPtr> result;
    engine->updateInstaller(
        engine->INI()->sectionWithName("Mac_Installer_Taven_1.1.0"), nullptr,
        [&](const foundation::Value&, foundation::ErrorPtr error) { result = error; });
    ASSERT_TRUE(mainLoop().runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    if (c.installed) {
      EXPECT_EQ(*result, nullptr) << foundation::format("%@", *result);
      EXPECT_EQ(bundleVersion(bundle), "1.1.0");
      continue;
    }
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ((*result)->code(), foundation::NSFileReadCorruptFileError);
    EXPECT_EQ(bundleVersion(bundle), "1.0.0");
  }
}

// The daily check's 304 says the cached copy is current; it still serves only while its kept
// signature holds. When it no longer does, the whole manifest (and its signature) is fetched
// again, without conditions.
TEST_F(SignedFeed, A304ServesTheCachedCopyOnlyWhileItsSignatureHolds) {
  std::string text, good;  // set once the server's address is known
  std::mutex mutex;
  std::vector<std::string> asked;  // If-None-Match of each manifest request
  nettest::LocalServer feed([&](httplib::Server& s) {
    s.Get("/update_mac.ini", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      asked.push_back(req.get_header_value("If-None-Match"));
      res.set_header("ETag", "\"v1\"");
      if (req.get_header_value("If-None-Match") == "\"v1\"") {
        res.status = 304;
        return;
      }
      res.set_content(text, "text/plain");
    });
    s.Get("/update_mac.ini.sig", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(good, "text/plain");
    });
  });
  text = "[Feed]\nSigned=" + NPFeedTrust::timeText(foundation::Date{1.8e9}) +
         "\nAddress=" + feed.url("/update_mac.ini") + "\n" + packageSection(kApp, "/app.zip");
  good = signature(text, publisher_);
  auto check = [&] {
    auto engine = NPUpdateHelper::initWithUpdateURL(
        foundation::URL::URLWithString(feed.url("/update_mac.ini")));
    foundation::ErrorPtr error;
    engine->downloadUpdateINI(false, &error);
    EXPECT_EQ(error, nullptr) << foundation::format("%@", error);
    return engine->INI() && !engine->INI()->sections().empty();
  };
  struct Case {
    const char* what;
    std::optional<std::string> keptSignature;  // what lies beside the cached copy then
    std::vector<std::string> asked;            // the manifest requests of the check
  } cases[] = {
      {"the kept signature holds: the 304 is all", std::nullopt, {"\"v1\""}},
      {"the kept signature is another key's: asked again in full",
       signature(text, other_),
       {"\"v1\"", ""}},
      {"the kept signature is empty: asked again in full", "", {"\"v1\"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(check());  // the first check of the day before
    if (c.keptSignature)
      testsupport::writeFile(NPUpdateHelper::cachedSignaturePath(), *c.keptSignature);
    asked.clear();
    EXPECT_TRUE(check());
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedSignaturePath()), good);
  }
}

TEST_F(SignedFeed, EitherOfTwoKeysServesForRotation) {
  const Ed25519::KeyPair next = *Ed25519::generateKeyPair();
  useKeys({publisher_, next});
  std::string text = feedSection() + packageSection(kApp, "/app.zip");
  publish(text, signature(text, other_));
  EXPECT_EQ(attempt().checkError->code(), NPUpdateHelperErrorFeedNotTrusted);
  publish(text, signature(text, next));
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr);
  EXPECT_EQ(a.runError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
}

// An installer with keys would refuse this feed on two counts, the unknown signer and the past
// expiry date. Without keys the update must go through.
TEST_F(SignedFeed, InstallerWithoutKeyReadsASignedFeedAsBefore) {
  useKeys({});
  // Signed by someone, expired, with SHA-256: an installer without keys looks at none of it.
  std::string text = "[Feed]\nExpires=2001-01-01\n" + packageSection(kApp, "/app.zip");
  publish(text, signature(text, other_));
  Attempt a = attempt();
  EXPECT_EQ(a.checkError, nullptr);
  EXPECT_EQ(a.runError, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  // Without keys there is nothing to check a signature against, so none may be stored in the
  // cache.
  EXPECT_FALSE(exists(NPUpdateHelper::cachedSignaturePath()));
}

// The signed feed rule holds for the installer's own package as well as for the application's,
// although updateInstaller() is a separate way into the engine.
TEST_F(SignedFeed, SelfUpdatePackageNeedsItsSHA256Too) {
  const std::string dir = testsupport::makeTempDir("installer");
  makeBundle(dir + "/Corvane Installer.app", NPInstallerBundleIdentifier, "1.1.0");
  server().putFile("/installer.zip", makeZip(dir + "/i.zip", dir, {"Corvane Installer.app"}));
  const std::string real = server().bytes("/installer.zip");
  // Two digests that must fail: an empty one, and one that is well formed but belongs to other
  // bytes, the real package with an x added.
  for (const auto& sha : {std::string(), sha256Of(real + "x")}) {
    std::map<std::string, std::string> extra{{"OSSupport", "All"}, {"SHA256", sha}};
    auto engine =
        engineWithManifest(manifest({{"Mac_Installer_Taven_1.1.0", "/installer.zip", extra}}));
    // A null error is the answer for success, so the optional around it is needed to tell that
    // from no answer yet.
    std::optional<foundation::ErrorPtr> result;
    engine->updateInstaller(
        engine->INI()->sectionWithName("Mac_Installer_Taven_1.1.0"), nullptr,
        [&](const foundation::Value&, foundation::ErrorPtr error) { result = error; });
    ASSERT_TRUE(mainLoop().runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*result) << "SHA256 \"" << sha << "\"";
    EXPECT_EQ((*result)->code(), NPUpdateHelperErrorMD5Mismatch);
    // The running installer must still be the 1.0.0 that useKeys() wrote, so the package was
    // refused before the swap.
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
  std::string text = feedSection() + packageSection(kApp, "/app.zip");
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

// With publisher keys the delta's lines are signed with the manifest: the delta is taken, and
// when the one served is not the signed one the full package follows, held to its signed SHA-256.
TEST_F(SignedFeed, ASignedDeltaIsTakenAndItsFallbackIsHeldToTheSignedDigest) {
  const std::string dir = testsupport::makeTempDir("signed-delta");
  testsupport::writeFile(dir + "/app.zip", server().bytes("/app.zip"));
  foundation::ErrorPtr error;
  auto unpacked = NPUpdateHelper::unzip(dir + "/app.zip", &error);
  ASSERT_TRUE(unpacked);
  const std::string fresh = installedApp() + ".pristine";
  ASSERT_TRUE(foundation::FileManager::defaultManager().copyItemAtPath(installedApp(), fresh));
  auto summary =
      sys::delta::writeDelta(installedApp(), unpacked->front(), dir + "/d.delta", {}, &error);
  ASSERT_TRUE(summary) << error->description();
  const std::string delta = testsupport::readFile(dir + "/d.delta");
  server().put("/d.delta", delta);
  const std::string text =
      feedSection() +
      manifestFor(kApp, "/app.zip",
                  {{NPTreeSHA256Key, summary->treeSHA256},
                   {std::string(NPDeltaKeyPrefix) + "3.0", server().url("/d.delta")},
                   {std::string(NPDeltaBytesKeyPrefix) + "3.0", std::to_string(delta.size())},
                   {std::string(NPDeltaSHA256KeyPrefix) + "3.0", sha256Of(delta)}});
  publish(text, signature(text, publisher_));
  auto logged = [](const foundation::ScopedLogCapture& log, const std::string& part) {
    for (const auto& line : log.messages())
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a delta other than the signed one" : "the signed delta");
    foundation::FileManager::defaultManager().removeItemAtPath(installedApp());
    ASSERT_TRUE(foundation::FileManager::defaultManager().copyItemAtPath(fresh, installedApp()));
    std::string served = delta;
    if (damaged) served[served.size() / 2] ^= 1;
    server().put("/d.delta", served);
    foundation::ScopedLogCapture log;
    Attempt a = attempt();
    EXPECT_EQ(a.checkError, nullptr);
    EXPECT_EQ(a.runError, nullptr) << foundation::format("%@", a.runError);
    EXPECT_EQ(sys::delta::treeDigestOfFolder(installedApp(), nullptr), summary->treeSHA256);
    EXPECT_EQ(logged(log, "failed, taking the full package"), damaged);
    stopLaunched(NPApplicationBundleIdentifier, installedApp());
  }

  // A delta of a signed feed over plain http to another machine is not fetched at all.
  foundation::FileManager::defaultManager().removeItemAtPath(installedApp());
  ASSERT_TRUE(foundation::FileManager::defaultManager().copyItemAtPath(fresh, installedApp()));
  const std::string plain =
      feedSection(1) +
      manifestFor(kApp, "/app.zip",
                  {{NPTreeSHA256Key, summary->treeSHA256},
                   {std::string(NPDeltaKeyPrefix) + "3.0", "http://downloads.example/d.delta"},
                   {std::string(NPDeltaBytesKeyPrefix) + "3.0", std::to_string(delta.size())},
                   {std::string(NPDeltaSHA256KeyPrefix) + "3.0", sha256Of(delta)}});
  publish(plain, signature(plain, publisher_));
  foundation::ScopedLogCapture log;
  Attempt a = attempt();
  EXPECT_EQ(a.runError, nullptr) << foundation::format("%@", a.runError);
  EXPECT_TRUE(logged(log, "refuses the plain http delta http://downloads.example/d.delta"));
  EXPECT_FALSE(logged(log, "takes the delta"));
  EXPECT_EQ(sys::delta::treeDigestOfFolder(installedApp(), nullptr), summary->treeSHA256);
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
}

}  // namespace
}  // namespace updatetest
