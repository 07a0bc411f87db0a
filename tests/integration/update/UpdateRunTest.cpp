// The section update run against an in-process server: progress and messages, what is deployed
// where, and every way a run can fail.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "App/Model/NPModuleReport.h"
#include "App/Model/NPPackageStream.h"
#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/ProcessList.h"
#include "Platform/System/RunningApplication.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/integration/update/ZipWriter.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

const std::string kApp = "Mac_Application_3.1.0.12";

std::string support(const std::string& relative) {
  return NPUpdateHelper::supportFolder() + "/" + relative;
}
// An empty name gives the temporary folder with a trailing slash, which the privileged-step test
// quotes and then follows with an unquoted shell wildcard.
std::string temp(const std::string& name) {
  return foundation::SearchPaths::temporaryDirectory() + "/" + name;
}
// Expected messages are looked up by key, so the tests follow the strings table and not one
// wording.
std::string text(const char* key) {
  return NPLocalizedString(key);
}

// Reads the history file itself rather than asking an engine, so the tests see what was really
// saved. With no readable file the map is empty. A value that is not a string becomes "?", so a
// wrong type shows up as a failed comparison and is not dropped.
std::map<std::string, std::string> historyOnDisk() {
  std::map<std::string, std::string> out;
  if (auto d = foundation::PropertyList::readDictionary(NPUpdateHelper::historyPath()))
    for (const auto& [k, v] : d->entries()) out[k] = v.asString() ? *v.asString() : "?";
  return out;
}

// Adds to the shared fixture a record of the module reports posted during a test, and helpers that
// serve small packages.
class UpdateRun : public UpdateTest {
 protected:
  // The base set-up runs first and the observer is added last; TearDown undoes the two in the
  // opposite order.
  void SetUp() override {
    UpdateTest::SetUp();
    token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        NPPlugInInstalledNotification,
        [this](const foundation::Notification& n) { reports_.push_back(n.userInfo); });
  }
  // The handler writes to reports_ through the captured this, so it must be removed before the
  // fixture goes away, or a late notification would reach a dead object.
  void TearDown() override {
    foundation::NotificationCenter::defaultCenter().removeObserver(token_);
    UpdateTest::TearDown();
  }

  // The tests compare the deployed file with this body byte for byte, newline included. It is 14
  // bytes long, which matters where a test counts progress.
  void serveCards(const std::string& path = "/cards.json") {
    server().put(path, "{\"cards\": []}\n");
  }

  // A zip of the named folders, each holding one file with its name as content.
  std::string serveFolders(const std::string& path, const std::vector<std::string>& folders) {
    // For {"Icons"} the folder gets Icons/Icons.txt with the content "Icons", and the zip has the
    // one top-level item Icons. The archive is written into the folder it packs from, but since
    // just the named items are passed to zip it does not pack itself.
    const std::string dir = testsupport::makeTempDir("folders");
    for (const auto& f : folders) testsupport::writeFile(dir + "/" + f + "/" + f + ".txt", f);
    std::string archive = makeZip(dir + "/p.zip", dir, folders);
    server().putFile(path, archive);
    return archive;
  }

  // The user info of the module notifications, in order of arrival. Tests that read it drain the
  // main loop first, so that reports still queued there are counted.
  std::vector<foundation::Dictionary> reports_;
  foundation::NotificationCenter::Token token_ = 0;
};

// The full successful run, with one zip and one plain data file. The application section has no
// "LatestVersion", which is why the history is expected to hold the smart cards alone.
TEST_F(UpdateRun, ReportsBytesAndMessagesInOrderThenLaunches) {
  serveSampleApp("/app.zip");
  serveCards();
  auto engine = engineWithManifest(
      manifest({{kApp, "/app.zip"}, {"Smart_Cards", "/cards.json", {{"LatestVersion", "4"}}}}));
  RunOutcome run = runUpdate(engine);

  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.error, nullptr);
  EXPECT_FALSE(run.result.contains("error"));
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_EQ(testsupport::readFile(support("SmartCards/SmartCards.json")), "{\"cards\": []}\n");
  EXPECT_EQ(historyOnDisk(), (std::map<std::string, std::string>{{"Smart_Cards", "4"}}));
  // The smart cards had no version before: they are left out of the result.
  EXPECT_EQ(run.resultSections(), std::vector<std::string>{kApp});
  EXPECT_EQ(terminations, 1) << "the application is launched after success";

  // Downloading before, during and after each package, installing once per zip, then complete.
  auto messages = run.messages();
  // This must be an assertion that stops the test: the lines below index the last two messages and
  // would read out of range on a shorter list.
  ASSERT_GE(messages.size(), 6u);
  EXPECT_EQ(messages.back(), text("IDS_INSTALLER_COMPLETE"));
  EXPECT_EQ(messages[messages.size() - 2], text("IDS_INSTALLER_INSTALLING"));
  // Two packages are deployed but the message comes once, because the cards are a JSON file and
  // need no unpacking.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), text("IDS_INSTALLER_INSTALLING")), 1);
  // Written as i + 2 < size() because size() - 2 is unsigned and would wrap round on a short list.
  // With 8 messages it checks 0 to 5 and leaves out the installing and complete messages at the
  // end.
  for (std::size_t i = 0; i + 2 < messages.size(); ++i)
    EXPECT_EQ(messages[i], text("IDS_INSTALLER_DOWNLOADING"));
  // Starts at 1 so that there is a report before it to compare with. Equal neighbours are allowed,
  // since several messages may come at the same byte count.
  for (std::size_t i = 1; i < run.progress.size(); ++i)
    EXPECT_GE(run.progress[i].first, run.progress[i - 1].first);
  EXPECT_FLOAT_EQ(run.progress.back().first, 1.0f);
  // The downloaded packages are gone.
  EXPECT_FALSE(exists(temp("norvale-plexo-app.zip")));
  EXPECT_FALSE(exists(temp("norvale-plexo-smart-cards.json")));
  auto settings = foundation::PropertyList::readDictionary(NPUpdateHelper::installerSettingsPath());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->string("installer_vendor"), "Taven");
}

// The one report carries the complete message with the fraction 0, not 1, so a listener has to
// recognise the end by the message and not by the progress value.
TEST_F(UpdateRun, NothingToDoStillCompletesAndLaunches) {
  auto engine = engineWithManifest("[Other]\nkey=value\n");
  RunOutcome run = runUpdate(engine, {});
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.error, nullptr);
  ASSERT_EQ(run.progress.size(), 1u);
  EXPECT_EQ(run.progress[0].first, 0.0f);
  EXPECT_EQ(run.messages(), std::vector<std::string>{text("IDS_INSTALLER_COMPLETE")});
  EXPECT_TRUE(run.resultSections().empty());
  EXPECT_EQ(terminations, 1);
}

// Calls the engine directly because this test passes a null completion handler. The end of the run
// can then be seen just by the complete message, which is what the progress handler waits for.
TEST_F(UpdateRun, WithoutCompletionHandlerNeverLaunches) {
  serveCards();
  auto engine = engineWithManifest(manifest({{"Smart_Cards", "/cards.json"}}));
  std::atomic<bool> complete{false};
  engine->updateWithSections(
      engine->updateList(),
      [&](float, const std::optional<foundation::Dictionary>& info) {
        if (info && info->string("message") == text("IDS_INSTALLER_COMPLETE")) complete = true;
      },
      nullptr);
  ASSERT_TRUE(mainLoop().runUntil([&] { return complete.load(); }, std::chrono::seconds(30)));
  // A launch could still be queued behind the complete message. Running the queue empty first
  // makes the zero count below mean something.
  mainLoop().drain();
  EXPECT_TRUE(exists(support("SmartCards/SmartCards.json")));
  EXPECT_EQ(terminations, 0);
}

// Only what the caller asked for, by identity: an equal section of another manifest is not it.
TEST_F(UpdateRun, InstallsOnlyTheSectionsAskedFor) {
  serveCards();
  server().put("/notes.json", "{}");
  // This local hides the helper function text() for the rest of the test.
  const std::string text =
      manifest({{"Smart_Cards", "/cards.json"}, {"Notification_Cards", "/notes.json"}});
  auto engine = engineWithManifest(text);
  // Parsed from the same text, so its name and items equal those of the engine's own section, but
  // it is a different object. The run is expected to leave it out without an error.
  auto lookalike = NPINI::initWithString(text)->sectionWithName("Smart_Cards");
  RunOutcome run =
      runUpdate(engine, {engine->INI()->sectionWithName("Notification_Cards"), lookalike});
  EXPECT_EQ(run.error, nullptr);
  EXPECT_TRUE(exists(support("Notifications/Notifications.json")));
  EXPECT_FALSE(exists(support("SmartCards/SmartCards.json")));
}

// The bodies are well-formed XML, XML with mismatched tags, and bytes that are not even valid
// UTF-8. What is not XML is stored unchanged, and it still counts as a success whose version is
// recorded.
TEST_F(UpdateRun, DeviceDescriptionIsStoredAsBase64OnlyWhenItIsXML) {
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<devices><device id=\"1\"/></devices>\n", true},
      {"<devices><unclosed></devices>", false},
      {"not xml \xff\xfe", false},
  };
  for (const auto& [body, encoded] : cases) {
    // Clears the previous case's output, so that an old devices.data cannot satisfy this one.
    fs::remove_all(NPUpdateHelper::supportFolder());
    server().put("/devices.xml", body);
    auto engine =
        engineWithManifest(manifest({{"Device_XML", "/devices.xml", {{"LatestVersion", "2"}}}}));
    RunOutcome run = runUpdate(engine);
    EXPECT_EQ(run.error, nullptr) << body;
    EXPECT_EQ(testsupport::readFile(support("Devices/devices.data")),
              encoded ? foundation::base64EncodedString(body) : body);
    EXPECT_EQ(historyOnDisk()["Device_XML"], "2");
  }
}

TEST_F(UpdateRun, FailedDownloadEndsTheRunBeforeAnythingIsInstalled) {
  serveSampleApp("/app.zip");
  struct Case {
    const char* path;
    std::string domain;
    long code;
  } cases[] = {
      // The server says the package is not there (after the retries): not a connection problem.
      {"/fail/500", NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
      {"/fail/404", NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
      {"/fail/403", NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
      // The connection broke off on every try: the connection error, which waits for the network.
      {"/fail/drop/200000", foundation::NSURLErrorDomain, 2},
  };
  for (const auto& [path, domain, code] : cases) {
    fs::remove_all(installedApp());
    auto engine = engineWithManifest(
        manifest({{kApp, "/app.zip"}, {"Smart_Cards", path, {{"Bytes", "200000"}}}}));
    RunOutcome run = runUpdate(engine);
    ASSERT_TRUE(run.error) << path;
    EXPECT_EQ(run.error->domain(), domain) << path;
    EXPECT_EQ(run.error->code(), code) << path;
    // What a person reads says what happened: the URL and, for an answer, its status.
    const std::string text = run.error->description();
    EXPECT_EQ(text.find("(null)"), std::string::npos) << text;
    EXPECT_NE(text.find(server().url(path)), std::string::npos) << text;
    if (code == NPUpdateHelperErrorPackageUnavailable) {
      EXPECT_NE(text.find("HTTPStatusCode=" + std::string(path).substr(6)), std::string::npos)
          << text;
    }
    EXPECT_EQ(run.result.get("error")->asError(), run.error);
    EXPECT_EQ(run.progress.back().second.get("error")->asError(), run.error);
    EXPECT_FALSE(exists(installedApp())) << path;
    EXPECT_TRUE(exists(temp("norvale-plexo-app.zip")))
        << "the verified package stays where it was downloaded";
    EXPECT_EQ(terminations, 0);
  }
}

TEST_F(UpdateRun, DigestMismatchIsRejectedUnlessVerificationIsOff) {
  serveCards();
  // The digest is taken from the served bytes by way of a file, since md5Of() reads a path.
  const std::string right =
      md5Of(testsupport::writeFile(work() + "/cards", server().bytes("/cards.json")));
  std::string upper = right;
  // toupper() is undefined for negative values other than EOF, and plain char may be signed, hence
  // the cast to unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case digest names the right bytes and is still refused, so the comparison is exact
  // on letter case. An empty "MD5" makes the fixture remove the item, so the third case is a
  // section without a digest.
  struct Case {
    const char* what;
    std::string md5;
    bool verify;
    bool installed;
  } cases[] = {
      {"wrong digest", "0123456789abcdef0123456789abcdef", true, false},
      {"upper-case digest", upper, true, false},
      {"no digest", "", true, false},
      {"wrong digest, verification off", "0123456789abcdef0123456789abcdef", false, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(NPUpdateHelper::supportFolder());
    // The key switches verification off, hence the negation. It is written in each pass so that no
    // case inherits the setting of the one before.
    foundation::UserDefaults::standardUserDefaults()->setBool(NPMD5VerificationDisabledKey,
                                                              !c.verify);
    auto engine = engineWithManifest(manifest({{"Smart_Cards", "/cards.json", {{"MD5", c.md5}}}}));
    RunOutcome run = runUpdate(engine);
    EXPECT_EQ(exists(support("SmartCards/SmartCards.json")), c.installed) << c.what;
    if (c.installed) {
      EXPECT_EQ(run.error, nullptr) << c.what;
    } else {
      // Code 1 in the engine's own domain stands for a refused digest. Failed transfers are told
      // apart from it by the URL error domain and code 2.
      ASSERT_TRUE(run.error) << c.what;
      EXPECT_EQ(run.error->domain(), "NPUpdateHelperErrorDomain") << c.what;
      EXPECT_EQ(run.error->code(), 1) << c.what;
      EXPECT_TRUE(exists(temp("norvale-plexo-smart-cards.json"))) << c.what;
    }
  }
}

// Packages of every size are unpacked while they download for the scope of the object.
class StreamEveryPackage {
 public:
  explicit StreamEveryPackage(bool on) : before_(NPPackageStream::minimumBytes()) {
    if (on) NPPackageStream::setMinimumBytes(0);
  }
  ~StreamEveryPackage() { NPPackageStream::setMinimumBytes(before_); }

 private:
  std::int64_t before_;
};

bool logged(const foundation::ScopedLogCapture& log, const std::string& text) {
  for (const auto& m : log.messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// The digest is taken from the buffers as they arrive: a body that differs from the package the
// manifest names is refused, and the installed application stays as it was. Unpacked while it
// downloads, whatever came out of it goes with its staging folder; after the download, nothing
// was unpacked at all.
TEST_F(UpdateRun, CorruptedBodyIsRefusedAndNothingOfItStays) {
  const std::string archive = serveSampleApp("/good.zip");
  const std::string good = testsupport::readFile(archive);
  const std::string right = md5Of(archive);
  auto flippedAt = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"one flipped byte", flippedAt(good.size() / 2)},
      // Every entry has been unpacked by the time the digest is known.
      {"a flipped byte in the last block", flippedAt(good.size() - 30)},
      {"truncated body", good.substr(0, good.size() / 2)},
  };
  for (bool streamed : {false, true}) {
    StreamEveryPackage streaming(streamed);
    for (const auto& c : cases) {
      SCOPED_TRACE(streamed ? "while downloading" : "after the download");
      fs::remove_all(installedApp());
      makeBundle(installedApp(), "com.norvale.corvane", "3.0");
      const std::string old = installedApp() + "/Contents/Info.plist";
      const std::string before = testsupport::readFile(old);
      server().put("/app.zip", c.body);
      auto engine = engineWithManifest(manifest({{kApp, "/app.zip", {{"MD5", right}}}}));
      foundation::ScopedLogCapture log;
      RunOutcome run = runUpdate(engine);
      ASSERT_TRUE(run.error) << c.what;
      EXPECT_EQ(run.error->domain(), "NPUpdateHelperErrorDomain") << c.what;
      EXPECT_EQ(run.error->code(), 1) << c.what;
      EXPECT_EQ(testsupport::readFile(old), before) << c.what << ": the old application is whole";
      EXPECT_EQ(terminations, 0) << c.what;
      EXPECT_EQ(logged(log, "removed the staging folder"), streamed) << c.what;
      for (const auto& entry :
           fs::directory_iterator(foundation::SearchPaths::temporaryDirectory()))
        EXPECT_FALSE(entry.is_directory()) << c.what << ": nothing unpacked stays, " << entry.path();
    }
  }
}

// The sample application as an archive of ZipWriter's, which writer may set up first.
std::string sampleAppArchive(ZipWriter writer) {
  const fs::path root = sampleAppBundle();
  writer.folder("Corvane.app");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = "Corvane.app/" + fs::relative(entry.path(), root).string();
    const auto mode = static_cast<mode_t>(entry.symlink_status().permissions());
    if (entry.is_symlink())
      writer.link(name, fs::read_symlink(entry.path()).string());
    else if (entry.is_directory())
      writer.folder(name, mode);
    else
      writer.file(name, testsupport::readFile(entry.path()), mode);
  }
  return writer.bytes();
}

// A package unpacked while it downloads installs as one unpacked after the download; an archive
// whose local headers cannot tell everything is unpacked after the fact.
TEST_F(UpdateRun, UnpacksWhileDownloadingUnlessTheCentralDirectoryIsNeeded) {
  StreamEveryPackage streaming(true);
  const std::string folder = testsupport::makeTempDir("app");
  foundation::FileManager::defaultManager().copyItemAtPath(sampleAppBundle(),
                                                           folder + "/Corvane.app");
  ASSERT_EQ(testsupport::run("cd '" + folder + "' && zip -qry app.zip Corvane.app"), 0);
  struct Case {
    const char* what;
    std::string archive;
    const char* logLine;
  } cases[] = {
      {"made by the zip program", testsupport::readFile(folder + "/app.zip"),
       "was unpacked while it downloaded"},
      {"sizes after the data", sampleAppArchive(std::move(ZipWriter().sizesAfterData())),
       "after the download: an entry's sizes follow its data"},
      {"bytes before the first entry",
       sampleAppArchive(std::move(ZipWriter().prefix(std::string(100, '#')))),
       "after the download: no local header where one belongs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installedApp());
    makeBundle(installedApp(), "com.norvale.corvane", "3.0");
    const std::string archive = testsupport::writeFile(work() + "/served.zip", c.archive);
    server().putFile("/app.zip", archive);
    auto engine = engineWithManifest(manifest({{kApp, "/app.zip", {{"MD5", md5Of(archive)}}}}));
    foundation::ScopedLogCapture log;
    RunOutcome run = runUpdate(engine);
    ASSERT_EQ(run.error, nullptr) << run.error->description();
    EXPECT_TRUE(logged(log, c.logLine));
    EXPECT_EQ(bundleVersion(installedApp()), bundleVersion(sampleAppBundle()));
    // Every item keeps its kind and mode (the launcher its execute bits), whichever way it was
    // unpacked.
    for (const auto& entry : fs::recursive_directory_iterator(sampleAppBundle())) {
      const fs::path installed = installedApp() / fs::relative(entry.path(), sampleAppBundle());
      EXPECT_EQ(fs::symlink_status(installed).type(), entry.symlink_status().type()) << installed;
      EXPECT_EQ(fs::symlink_status(installed).permissions(), entry.symlink_status().permissions())
          << installed;
    }
  }
}

TEST_F(UpdateRun, MissingBytesOnlyDistortsTheProgress) {
  serveSampleApp("/app.zip");
  serveCards();
  auto engine = engineWithManifest(
      manifest({{kApp, "/app.zip"}, {"Smart_Cards", "/cards.json", {{"Bytes", ""}}}}));
  RunOutcome run = runUpdate(engine);
  EXPECT_EQ(run.error, nullptr);
  EXPECT_TRUE(exists(support("SmartCards/SmartCards.json")));
  // With a zip of 100,000 bytes the total would be 100,000 while 100,014 arrive, a fraction of
  // about 1.00014. The run must treat this as a display matter and still succeed.
  EXPECT_GT(run.maxProgress(), 1.0f) << "the cards' bytes count against a total that lacks them";
}

// Two sections claiming the largest size: the total saturates instead of wrapping round to a
// negative number, so no progress report is negative or beyond the whole.
TEST_F(UpdateRun, ByteTotalSaturates) {
  serveCards();
  server().put("/notes.json", "[]");
  const std::string most = "9223372036854775807";
  auto engine =
      engineWithManifest(manifest({{"Smart_Cards", "/cards.json", {{"Bytes", most}}},
                                   {"Notification_Cards", "/notes.json", {{"Bytes", most}}}}));
  RunOutcome run = runUpdate(engine);
  ASSERT_FALSE(run.progress.empty());
  for (const auto& [value, info] : run.progress) {
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 1.0f);
  }
  // The bodies are far shorter than they were published with.
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->code(), NPUpdateHelperErrorPackageUnavailable);
}

// A section the publisher broke fails the whole run with code 5 naming it, before anything is
// downloaded, however many good sections stand beside it.
TEST_F(UpdateRun, UnusableSectionFailsTheRunBeforeAnyDownload) {
  server().put("/devices.xml", "<devices/>");
  serveCards();
  struct Case {
    const char* what;
    std::string section;
    std::string url;  // "" for none
    std::string reason;
  } cases[] = {
      {"no URL", "Device_XML", "", "The section Device_XML has no download URL"},
      {"another scheme", "Device_XML", "ftp://127.0.0.1/devices.xml",
       "The section Device_XML has an unusable download URL: ftp://127.0.0.1/devices.xml"},
      {"no host", "Device_XML", "http:///devices.xml", "has an unusable download URL"},
      {"a file", "Device_XML", "file:///etc/passwd", "has an unusable download URL"},
      {"a module named ..", "Mac_Module_.._1.0", server().url("/devices.xml"),
       "names the module \"..\""},
      {"a module named .", "Mac_Module_._1.0", server().url("/devices.xml"),
       "names the module \".\""},
      {"a module without a name", "Mac_Module__1.0", server().url("/devices.xml"),
       "names the module \"\""},
      {"a module that climbs", "Mac_Module_../../../../evil_1.0", server().url("/devices.xml"),
       "names the module \"../../../../evil\""},
  };
  for (const auto& c : cases) {
    fs::remove_all(NPUpdateHelper::supportFolder());
    auto engine = engineWithManifest(
        manifest({{c.section, "/devices.xml", {{"URL", c.url}, {"LatestVersion", "1"}}},
                  {"Smart_Cards", "/cards.json", {{"LatestVersion", "3"}}}}));
    NPSectionList due = engine->updateList();
    ASSERT_FALSE(due.empty()) << c.what << ": a broken section is due, not dropped";
    RunOutcome run = runUpdate(engine, due);
    ASSERT_TRUE(run.error) << c.what;
    EXPECT_EQ(run.error->domain(), NPUpdateHelperErrorDomain) << c.what;
    EXPECT_EQ(run.error->code(), NPUpdateHelperErrorInvalidPackageURL) << c.what;
    EXPECT_NE(run.error->localizedDescription().find(c.reason), std::string::npos)
        << c.what << ": " << run.error->localizedDescription();
    const auto messages = run.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), text("IDS_INSTALLER_DOWNLOADING")), 0)
        << c.what << ": nothing is downloaded";
    EXPECT_FALSE(exists(support("SmartCards/SmartCards.json"))) << c.what;
    EXPECT_FALSE(exists(NPUpdateHelper::supportFolder() + "/evil.plexoplugin")) << c.what;
    EXPECT_TRUE(historyOnDisk().empty()) << c.what;
  }
}

TEST_F(UpdateRun, UnpacksArchivesAsTheyAreMade) {
  // Made on a Mac: a "__MACOSX" folder beside the one item.
  server().putFile("/macosx.zip", testsupport::sourceDir() + "/tests/data/icons-with-macosx.zip");
  // The two halves of this test build on each other: the icons installed here are what the refused
  // archive further down must leave in place.
  auto engine = engineWithManifest(manifest({{"Device_Icon", "/macosx.zip"}}));
  EXPECT_EQ(runUpdate(engine).error, nullptr);
  EXPECT_TRUE(exists(support("Devices/Icons/cv-100.svg")));
  EXPECT_FALSE(exists(support("Devices/__MACOSX")));
  EXPECT_FALSE(exists(support("Devices/Icons/__MACOSX")));

  // Two top-level items are no icon folder: nothing replaces the one in place.
  serveFolders("/two.zip", {"First", "Second"});
  engine = engineWithManifest(manifest({{"Device_Icon", "/two.zip"}}));
  auto two = runUpdate(engine);
  ASSERT_TRUE(two.error);
  // The second zip is intact and passes its digest, but a wrong number of top-level items is
  // reported with the same code as a damaged archive.
  EXPECT_EQ(two.error->code(), foundation::NSFileReadCorruptFileError);
  EXPECT_TRUE(exists(support("Devices/Icons/cv-100.svg")));
  EXPECT_FALSE(exists(support("Devices/Icons/Second.txt")));
}

TEST_F(UpdateRun, DamagedOrEscapingArchiveFailsAndInstallsNothing) {
  const std::string dir = testsupport::makeTempDir("evil");
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"damaged", testsupport::sourceDir() + "/tests/data/damaged.zip"},
      {"not a zip", testsupport::writeFile(dir + "/text.zip", "just text")},
      {"entries outside", makeEscapingZip(dir + "/escape.zip")},
      {"only an absolute path outside", makeAbsolutePathZip(dir + "/absolute.zip")},
  };
  for (const auto& c : cases) {
    fs::remove_all(NPUpdateHelper::supportFolder());
    server().putFile("/icons.zip", c.archive);
    // The fixture takes the digest from the bytes served, so these archives pass verification and
    // the failure has to come from unpacking.
    auto engine =
        engineWithManifest(manifest({{"Device_Icon", "/icons.zip", {{"LatestVersion", "7"}}}}));
    RunOutcome run = runUpdate(engine);
    ASSERT_TRUE(run.error) << c.what;
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain) << c.what;
    EXPECT_EQ(run.error->code(), foundation::NSFileReadCorruptFileError) << c.what;
    EXPECT_FALSE(exists(support("Devices/Icons"))) << c.what;
    EXPECT_FALSE(exists(temp("norvale-plexo-device-icons.zip")))
        << c.what << ": the package is removed";
    EXPECT_EQ(historyOnDisk().count("Device_Icon"), 0u)
        << c.what << ": a version is recorded only once it is in place";
    EXPECT_EQ(terminations, 0);
  }
  // The harmful entry names would put escaped.txt above the temporary folder, so the places above
  // it are searched once the cases have run.
  EXPECT_FALSE(exists(foundation::SearchPaths::temporaryDirectory() + "/../escaped.txt"));
  EXPECT_FALSE(
      exists(fs::path(foundation::SearchPaths::temporaryDirectory()).parent_path().parent_path() /
             "escaped.txt"));
}

TEST_F(UpdateRun, FailedIconDeploymentRecordsNoVersion) {
  serveFolders("/icons.zip", {"Icons"});
  // A plain file at Devices makes it impossible to create Devices/Icons. The zip itself is good,
  // so the run gets through download and unpacking and fails at deployment.
  testsupport::writeFile(support("Devices"), "a file where the folder belongs");
  auto engine =
      engineWithManifest(manifest({{"Device_Icon", "/icons.zip", {{"LatestVersion", "9"}}}}));
  RunOutcome run = runUpdate(engine);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
  EXPECT_EQ(historyOnDisk().count("Device_Icon"), 0u) << "so the next run tries again";
}

TEST_F(UpdateRun, ModulesAreDeployedAndReported) {
  const std::string dir = testsupport::makeTempDir("module");
  makeBundle(dir + "/Backup.plexoplugin", "com.norvale.corvane.plugin.backup", "1.4.2");
  server().putFile("/backup.zip", makeZip(dir + "/backup.zip", dir, {"Backup.plexoplugin"}));
  const std::string section = "Mac_Module_Backup_1.4.2";
  // Two packages of the same module share one zip whose bundle says 1.4.2. One report with version
  // 1.4.2 shows that the older section was passed over and not installed first.
  auto engine = engineWithManifest(
      manifest({{"Mac_Module_Backup_1.4.1", "/backup.zip"}, {section, "/backup.zip"}}));
  RunOutcome run = runUpdate(engine);
  EXPECT_EQ(run.error, nullptr);
  EXPECT_EQ(bundleVersion(engine->pluginDirectory() + "/Backup.plexoplugin"), "1.4.2");
  // The notifications may still be waiting on the main queue when the run ends, so they are
  // delivered before being counted.
  mainLoop().drain();
  ASSERT_EQ(reports_.size(), 1u) << "one report, for the newest package of the module";
  EXPECT_EQ(reports_[0].string("moduleName"), "Backup");
  EXPECT_EQ(reports_[0].string("moduleVersion"), "1.4.2");
  EXPECT_EQ(reports_[0].boolean("firstInstallation"), true);
  // The expected size is the length of the zip as served, cast because the report holds a signed
  // 64-bit integer.
  EXPECT_EQ(reports_[0].integer("moduleDownloadSize"),
            static_cast<std::int64_t>(server().bytes("/backup.zip").size()));
  EXPECT_EQ(reports_[0].string("moduleInstallStatus"), "success");
  EXPECT_TRUE(run.resultSections().empty()) << "a first installation is left out of the result";

  // Installed now: the same manifest offers nothing more.
  EXPECT_TRUE(
      engineWithManifest(manifest({{section, "/backup.zip"}}))->checkModulesUpdate().empty());
}

// A PlugIns folder planted as a link (to a folder another user can read and write) or owned by
// another user receives no module: the run fails with code 513 naming the folder.
TEST_F(UpdateRun, AModuleGoesIntoNoPlantedPlugInsFolder) {
  const std::string dir = testsupport::makeTempDir("module");
  makeBundle(dir + "/Backup.plexoplugin", "com.norvale.corvane.plugin.backup", "1.4.2");
  server().putFile("/backup.zip", makeZip(dir + "/backup.zip", dir, {"Backup.plexoplugin"}));
  const std::string plugIns = NPUpdateHelper::supportFolder() + "/PlugIns";
  fs::create_directories(NPUpdateHelper::supportFolder());
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case& c : {Case{"a link", true}, Case{"another user's folder", false}}) {
    if (!c.link && ::geteuid() != 0) continue;  // only root can give a folder away
    SCOPED_TRACE(c.what);
    fs::remove_all(plugIns);
    const std::string elsewhere = testsupport::makeTempDir("shared");
    if (c.link) {
      fs::create_directory_symlink(elsewhere, plugIns);
    } else {
      fs::create_directory(plugIns);
      ASSERT_EQ(::chown(plugIns.c_str(), 65534, 65534), 0);
    }
    auto engine = engineWithManifest(manifest({{"Mac_Module_Backup_1.4.2", "/backup.zip"}}));
    RunOutcome run = runUpdate(engine);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(run.error->code(), foundation::NSFileWriteNoPermissionError);
    EXPECT_EQ(run.error->userInfo().string(foundation::NSFilePathErrorKey), plugIns);
    EXPECT_TRUE(fs::is_empty(c.link ? elsewhere : plugIns));
  }
  fs::remove_all(plugIns);
}

// The server announces 400000 bytes and closes after half, so the reported size must lie above 0
// and below 400000. An absent size counts as 0 and fails the first check.
TEST_F(UpdateRun, ModuleWhoseDownloadFailsIsReportedWithWhatArrived) {
  auto engine = engineWithManifest(manifest({{"Mac_Module_Backup_1.0", "/fail/drop/400000"}}));
  RunOutcome run = runUpdate(engine);
  ASSERT_TRUE(run.error);
  mainLoop().drain();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].string("moduleInstallStatus"), "install_failure");
  EXPECT_EQ(reports_[0].string("moduleFailureReason"), run.error->description());
  EXPECT_GT(reports_[0].integer("moduleDownloadSize").value_or(0), 0);
  EXPECT_LT(reports_[0].integer("moduleDownloadSize").value_or(0), 400000);
}

TEST_F(UpdateRun, ModuleNameCannotLeadOutOfItsFolders) {
  serveFolders("/m.zip", {"M.plexoplugin"});
  auto engine =
      engineWithManifest(manifest({{"Mac_Module_..%2F..%2Fx/../../../escape_1.0", "/m.zip"}}));
  // The name has four "_"-parts, so it is a module package; it is due, fails the run (code 5)
  // and is never downloaded.
  ASSERT_EQ(engine->checkModulesUpdate().size(), 1u);
  RunOutcome run = runUpdate(engine);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->code(), NPUpdateHelperErrorInvalidPackageURL);
  EXPECT_TRUE(fs::is_empty(foundation::SearchPaths::temporaryDirectory()))
      << "nothing was downloaded";
  for (const std::string& root :
       {foundation::SearchPaths::applicationSupportDirectory(), std::string(getenv("TMPDIR"))})
    for (const auto& entry : fs::recursive_directory_iterator(root))
      EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos) << entry.path();
}

// The Applications folder on a file system of its own: deployment copies across, then swaps.
TEST_F(UpdateRun, DeploysToAnApplicationsFolderOnAnotherFileSystem) {
  if (!canMount()) GTEST_SKIP() << "no private mount namespace: cannot mount a tmpfs here";
  ScopedTmpfs apps(work() + "/Other FS Applications");
  ASSERT_TRUE(apps.mounted());
  useApplicationsFolder(apps.path());
  // The old version makes this a replacement and not a first installation, so the swap step is
  // exercised too.
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  serveSampleApp("/app.zip");
  auto engine = engineWithManifest(manifest({{kApp, "/app.zip"}}));
  RunOutcome run = runUpdate(engine);
  EXPECT_EQ(run.error, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_EQ(fs::directory_iterator(apps.path())->path().filename(), "Corvane.app")
      << "no hidden copies left";
  // While the mount is there: afterwards the launched application could not be told by its
  // bundle any more and would run on.
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
}

// A folder the user may not write: the plain deployment is refused (513) and the helper runs
// through the elevation program; the stand-in plays an administrator by lifting the read-only
// mount while the command runs.
TEST_F(UpdateRun, RefusedApplicationsFolderIsDeployedWithPrivilege) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  // The space, the quotes and "$HOME" are there because this path travels through shell commands.
  // A quoting mistake would split it or expand the variable, and the deployment would miss the
  // folder.
  ScopedTmpfs apps(work() + "/Read Only 'Apps' $HOME");
  ASSERT_TRUE(apps.mounted());
  useApplicationsFolder(apps.path());
  // The old application must be written before the mount turns read-only, as the test itself could
  // not write there afterwards.
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  ASSERT_TRUE(apps.setReadOnly(true));
  serveSampleApp("/app.zip");

  useElevationStandIn(apps.administratorScript());
  RunOutcome run = runUpdate(engineWithManifest(manifest({{kApp, "/app.zip"}})));
  EXPECT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  EXPECT_EQ(terminations, 1);
  stopLaunched(NPApplicationBundleIdentifier, installedApp());

  // The user dismisses the authorization dialog.
  useElevationStandIn("exit 126");
  const std::string next = testsupport::makeTempDir("next");
  makeBundle(next + "/Corvane.app", NPApplicationBundleIdentifier, "3.2");
  server().putFile("/app-next.zip", makeZip(next + "/app.zip", next, {"Corvane.app"}));
  RunOutcome dismissed =
      runUpdate(engineWithManifest(manifest({{"Mac_Application_3.2", "/app-next.zip"}})));
  ASSERT_TRUE(dismissed.error);
  EXPECT_EQ(dismissed.error->domain(), "");
  EXPECT_EQ(dismissed.error->code(), -1);
  EXPECT_EQ(dismissed.error->localizedDescription(),
            "The administrator password is required to do this.");
  EXPECT_EQ(dismissed.error->userInfo().string("output"), "");
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12") << "the installed application is untouched";
}

// The running application is stopped only when its own bundle is about to be replaced, and
// only where it runs from that bundle: not for a run of data files, not when nothing is due,
// never a copy elsewhere.
TEST_F(UpdateRun, StopsOnlyTheApplicationThatIsReplaced) {
  // Two copies with the same bundle identifier run from different folders, so that the identifier
  // alone cannot decide which one is stopped.
  const std::string elsewhere = work() + "/Elsewhere/Corvane.app";
  for (const auto& bundle : {installedApp(), elsewhere}) {
    makeBundle(bundle, NPApplicationBundleIdentifier, "3.0", "run");
    // The endless loop of short sleeps keeps the process alive until something ends it. The file
    // must be made executable before the launch.
    testsupport::writeFile(bundle + "/Contents/MacOS/run",
                           "#!/bin/sh\nwhile :; do sleep 0.05; done\n");
    fs::permissions(bundle + "/Contents/MacOS/run", fs::perms::owner_all);
    NPUpdateHelper::launchWithBundlePath(bundle, std::nullopt, 0.0f);
  }
  // Counts the running instances of one bundle by adding the result of a comparison, 0 or 1. The
  // path is made canonical first, so that a symbolic link in it does not hide a match.
  auto runningFrom = [](const std::string& bundle) {
    int n = 0;
    for (const auto& app : sys::RunningApplication::runningApplicationsWithBundleIdentifier(
             NPApplicationBundleIdentifier))
      n += app->bundlePath() == fs::canonical(bundle).string();
    return n;
  };
  // Launching does not wait for the process to appear, so this polls for at most 250 times 20 ms,
  // or 5 seconds, and stops as soon as both copies run.
  for (int i = 0; i < 250 && runningFrom(installedApp()) + runningFrom(elsewhere) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(runningFrom(installedApp()) + runningFrom(elsewhere), 2);

  // Neither a run of data files nor a run with nothing to do may stop the application; both are
  // tried before the one that replaces it.
  serveCards();
  auto engine = engineWithManifest(manifest({{"Smart_Cards", "/cards.json"}}));
  EXPECT_EQ(runUpdate(engine).error, nullptr);
  EXPECT_EQ(runUpdate(engineWithManifest(manifest({})), {}).error, nullptr);
  EXPECT_EQ(runningFrom(installedApp()), 1) << "nothing of the application was due";

  serveSampleApp("/app.zip");
  EXPECT_EQ(runUpdate(engineWithManifest(manifest({{kApp, "/app.zip"}}))).error, nullptr);
  EXPECT_EQ(bundleVersion(installedApp()), "3.1.0.12");
  // A newly launched application may run from the same bundle path, so counting by bundle would
  // not tell old from new. The old instance is a shell script and has this path among its
  // arguments, which identifies it.
  const std::string oldScript = fs::canonical(installedApp()).string() + "/Contents/MacOS/run";
  for (const auto& process : sys::currentUserProcesses())
    for (const auto& argument : process.leadingArguments)
      EXPECT_NE(argument, oldScript) << "the replaced instance was ended";
  EXPECT_EQ(runningFrom(elsewhere), 1) << "the copy elsewhere goes on";
  // The copy elsewhere outlives the update by design, so the test has to end it itself.
  NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier, elsewhere);
}

// A module the running application has loaded is replaced: the application is ended and the
// hand-over starts it again with its arguments. A module installed for the first time leaves
// it running, and the hand-over then starts nothing and says so.
TEST_F(UpdateRun, ReplacingALoadedModuleRestartsTheApplication) {
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.1.0.12", "run");
  const std::string starts = work() + "/starts";
  testsupport::writeFile(installedApp() + "/Contents/MacOS/run",
                         "#!/bin/sh\necho \"$*\" >>'" + starts + "'\nwhile :; do sleep 0.05; done\n");
  fs::permissions(installedApp() + "/Contents/MacOS/run", fs::perms::owner_all);
  auto pidsRunning = [this] {
    std::vector<pid_t> pids;
    for (const auto& app : sys::RunningApplication::runningApplicationsWithBundleIdentifier(
             NPApplicationBundleIdentifier))
      if (app->bundlePath() == fs::canonical(installedApp()).string())
        pids.push_back(app->processIdentifier());
    return pids;
  };
  auto startsRecorded = [&] {
    const std::string text = testsupport::readFile(starts);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  auto waitForStarts = [&](std::size_t n) {
    for (int i = 0; i < 250 && startsRecorded() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return startsRecorded();
  };
  NPUpdateHelper::launchWithBundlePath(installedApp(), std::nullopt, 0.0f);
  ASSERT_EQ(waitForStarts(1), 1u);
  waitForLaunchScripts(installedApp());
  for (int i = 0; i < 250 && pidsRunning().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before = pidsRunning();
  ASSERT_EQ(before.size(), 1u);

  const std::string dir = testsupport::makeTempDir("module");
  makeBundle(dir + "/Backup.plexoplugin", "com.norvale.corvane.plugin.backup", "1.4.2");
  server().putFile("/backup.zip", makeZip(dir + "/backup.zip", dir, {"Backup.plexoplugin"}));

  // First installation of the module: nothing the application had loaded changes.
  auto first = engineWithManifest(manifest({{"Mac_Module_Backup_1.4.1", "/backup.zip"}}));
  EXPECT_EQ(runUpdate(first).error, nullptr);
  EXPECT_EQ(pidsRunning(), before) << "left running";
  EXPECT_TRUE(first->applicationWasRunning());
  waitForLaunchScripts(installedApp());
  EXPECT_EQ(startsRecorded(), 1u) << "and not started again";

  // Its replacement: ended, then started again by the hand-over.
  auto second = engineWithManifest(manifest({{"Mac_Module_Backup_1.4.3", "/backup.zip"}}));
  EXPECT_EQ(runUpdate(second).error, nullptr);
  EXPECT_FALSE(second->applicationWasRunning());
  waitForLaunchScripts(installedApp());
  EXPECT_EQ(waitForStarts(2), 2u) << "started again, once";
  EXPECT_NE(testsupport::readFile(starts).find("-InstallerLaunchDate"), std::string::npos)
      << "with the hand-over's arguments";
  const auto after = pidsRunning();
  EXPECT_EQ(after.size(), 1u);
  for (const pid_t pid : before)
    EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0)
        << "the instance that had loaded the old module ended";
  stopLaunched(NPApplicationBundleIdentifier, installedApp());
}

// A program of the same user changes the unpacked tree and then the archive while the
// authorization dialog is open. Root installs exactly the verified package, or nothing.
TEST_F(UpdateRun, ThePrivilegedStepInstallsOnlyWhatRootVerified) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  ScopedTmpfs apps(work() + "/Read Only Apps");
  ASSERT_TRUE(apps.mounted());
  useApplicationsFolder(apps.path());
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  ASSERT_TRUE(apps.setReadOnly(true));
  serveSampleApp("/app.zip");
  const std::string userFolder = testsupport::makeTempDir("user's");
  testsupport::writeFile(userFolder + "/Resources/planted.txt", "user's");
  // The listing is taken before the run, to show later that nothing followed the planted link and
  // changed the user's own folder.
  const auto userFolderBefore = treeListing(userFolder);
  const std::string administrator = apps.administratorScript();

  // While the dialog is open: a backdoor in the unpacked bundle, its Resources a user folder.
  useElevationStandIn("for b in " + sys::shellQuote(temp("")) +
                      "*/Corvane.app; do\n"
                      "  touch \"$b/Contents/MacOS/backdoor\"\n"
                      "  rm -rf \"$b/Contents/Resources\"\n"
                      "  ln -s " +
                      sys::shellQuote(userFolder + "/Resources") +
                      " \"$b/Contents/Resources\"\n"
                      "done\n" +
                      administrator);
  RunOutcome run = runUpdate(engineWithManifest(manifest({{kApp, "/app.zip"}})));
  EXPECT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  // Comparing whole listings catches the added file and the linked Resources folder alike. Success
  // here means that the privileged step did not take its files from the altered tree.
  EXPECT_EQ(treeListing(installedApp()), treeListing(sampleAppBundle()));
  EXPECT_EQ(treeListing(userFolder), userFolderBefore);

  // While the dialog is open: the archive itself is swapped for another one.
  const std::string other = serveFolders("/other.zip", {"Corvane.app", "Extra"});
  // The replacement is a valid zip copied over the downloaded package under the same name, so just
  // its content differs from what was verified.
  useElevationStandIn("cp " + sys::shellQuote(other) + " " +
                      sys::shellQuote(temp("norvale-plexo-app.zip")) + "\n" + administrator);
  const std::string next = testsupport::makeTempDir("next");
  makeBundle(next + "/Corvane.app", NPApplicationBundleIdentifier, "3.2");
  server().putFile("/app-next.zip", makeZip(next + "/app.zip", next, {"Corvane.app"}));
  RunOutcome swapped =
      runUpdate(engineWithManifest(manifest({{"Mac_Application_3.2", "/app-next.zip"}})));
  ASSERT_TRUE(swapped.error);
  EXPECT_EQ(swapped.error->code(), -1);
  // The digest is checked again after the swap, within the privileged step. Looking for this part
  // of the message tells that refusal from other failures that also have the code -1, such as a
  // dismissed dialog.
  EXPECT_NE(swapped.error->localizedDescription().find("does not have the digest"),
            std::string::npos)
      << swapped.error->localizedDescription();
  EXPECT_EQ(treeListing(installedApp()), treeListing(sampleAppBundle()))
      << "the installed application is untouched";
}

// With MD5 checking on and no publisher keys, root checks the package against the manifest's
// MD5, not against whatever lies in the temporary folder by then: a program of the user's that
// replaces the verified download after the check (as soon as it is being unpacked) and before
// the privileged step gets its own archive refused.
TEST_F(UpdateRun, ThePackageReplacedAfterTheCheckIsRefusedByRoot) {
  if (!canMount())
    GTEST_SKIP() << "no private mount namespace: cannot mount a read-only folder here";
  ScopedTmpfs apps(work() + "/Read Only Apps");
  ASSERT_TRUE(apps.mounted());
  useApplicationsFolder(apps.path());
  makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  ASSERT_TRUE(apps.setReadOnly(true));
  const std::string verified = serveSampleApp("/app.zip");

  // The other archive: a proper application bundle, so only the digest can tell.
  const std::string other = testsupport::makeTempDir("other");
  makeBundle(other + "/Corvane.app", NPApplicationBundleIdentifier, "6.6");
  testsupport::writeFile(other + "/Corvane.app/Contents/MacOS/backdoor", "planted");
  const std::string replacement = temp(".replacement.zip");
  makeZip(replacement, other, {"Corvane.app"});
  const std::string download = temp("norvale-plexo-app.zip");

  // The privileged step waits until the replacement is done.
  const std::string gate = work() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  useElevationStandIn("read line < " + sys::shellQuote(gate) + "\n" + apps.administratorScript());

  std::atomic<bool> stop{false};
  std::atomic<bool> replaced{false};
  std::thread user([&] {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, foundation::SearchPaths::temporaryDirectory().c_str(), IN_CREATE);
    alignas(inotify_event) char events[4096];
    while (!stop && !replaced) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        // The unpack folder: the download has passed its check.
        if ((e->mask & IN_ISDIR) && e->len && std::strlen(e->name) == 36 && !replaced) {
          replaced = ::rename(replacement.c_str(), download.c_str()) == 0;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    ::close(watch);
    // Never blocks, and holds the line for the privileged step whenever it comes.
    const int open = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    if (open >= 0) (void)!::write(open, "go\n", 3);
    while (!stop) std::this_thread::yield();
    if (open >= 0) ::close(open);
  });
  RunOutcome run = runUpdate(engineWithManifest(manifest({{kApp, "/app.zip"}})));
  stop = true;
  user.join();
  ASSERT_TRUE(replaced) << "the download was replaced";
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->domain(), "");
  EXPECT_EQ(run.error->code(), -1);
  EXPECT_NE(run.error->localizedDescription().find("does not have the digest md5:" +
                                                    md5Of(verified)),
            std::string::npos)
      << run.error->localizedDescription();
  EXPECT_EQ(bundleVersion(installedApp()), "3.0") << "the installed application is untouched";
  EXPECT_FALSE(exists(installedApp() + "/Contents/MacOS/backdoor"));
}

}  // namespace
}  // namespace updatetest
