// Manifest retrieval against a real HTTP server on 127.0.0.1.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/engine/EngineFixture.h"
#include "tests/integration/net/LocalServer.h"

namespace {

using enginetest::EngineTest;
using foundation::ErrorPtr;

// Its only section is not in kCached below, so the section names an engine holds tell whether it
// took the server's answer or the cache.
const std::string kManifest = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n";
const std::string kCached = "[Device_XML]\nLatestVersion=1\n";

class Retrieval : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    nettest::clearProxyEnvironment();
    server = std::make_unique<nettest::LocalServer>([this](httplib::Server& s) {
      s.Get("/update_mac.ini", [this](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = status;
        res.set_content(body, "text/plain");
      });
      s.Get("/cond.ini", [this](const httplib::Request& req, httplib::Response& res) {
        ++requests;
        std::lock_guard lock(seenMutex);
        seen.push_back({req.get_header_value("If-None-Match"),
                        req.get_header_value("If-Modified-Since"),
                        req.get_header_value("Accept-Encoding")});
        if (!etag.empty()) res.set_header("ETag", etag);
        if (!lastModified.empty()) res.set_header("Last-Modified", lastModified);
        const bool unchanged = !etag.empty()
                                   ? req.get_header_value("If-None-Match") == etag
                                   : !lastModified.empty() &&
                                         req.get_header_value("If-Modified-Since") == lastModified;
        if (unchanged || status == 304) {
          res.status = 304;
          return;
        }
        res.status = status;
        res.set_content(body, "text/plain");
      });
      s.Get("/drop", [this](const httplib::Request&, httplib::Response& res) {
        ++requests;
        // Announces more than it sends, then the connection goes away.
        res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("[Mac_Application]\n", 18);
          return false;
        });
      });
      s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        ++requests;
        server->stall(std::chrono::seconds(5));
        res.set_content(kManifest, "text/plain");
      });
    });
  }
  void TearDown() override {
    server.reset();
    NPUpdateHelper::setManifestRequestTimeout(60);
    EngineTest::TearDown();
  }

  void writeCache(const std::string& text) {
    testsupport::writeFile(NPUpdateHelper::cachedManifestPath(), text);
  }
  // Gives the section names in order, each followed by a semicolon: sections A and B make "A;B;".
  // No manifest at all is "(absent)", which keeps it apart from a manifest without sections, an
  // empty string.
  std::string names(const std::shared_ptr<NPUpdateHelper>& e) {
    if (!e->INI()) return "(absent)";
    std::string out;
    for (const auto& s : e->INI()->sections()) out += s->name() + ";";
    return out;
  }

  std::unique_ptr<nettest::LocalServer> server;
  std::atomic<int> requests{0};
  int status = 200;
  std::string body = kManifest;
  // The conditional route's validators ("" for none) and what each request sent.
  std::string etag, lastModified;
  struct Seen {
    std::string ifNoneMatch, ifModifiedSince, acceptEncoding;
  };
  std::mutex seenMutex;
  std::vector<Seen> seen;
};

TEST_F(Retrieval, AcceptedManifestIsUsedAndCachedByteForByte) {
  // CRLF line ends, so that a cache written from parsed or converted text would differ from the
  // bytes served.
  body = "[Mac_Application]\r\nLatestVersion_10.15=Mac_Application_3.2\r\n";
  auto engine = engineFor(server->url("/update_mac.ini"));
  ErrorPtr error;
  EXPECT_TRUE(engine->downloadUpdateINI(false, &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(names(engine), "Mac_Application;");
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), body);
  EXPECT_FALSE(foundation::FileManager::defaultManager().fileExistsAtPath(
      NPUpdateHelper::temporaryManifestPath()));

  // Fetched once per process unless forced.
  body = kCached;
  // The server now offers kCached, so an unwanted second fetch would show twice: in the request
  // count and in the section name.
  engine->downloadUpdateINI(false, &error);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(names(engine), "Mac_Application;");
  engine->downloadUpdateINI(true, &error);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(names(engine), "Device_XML;");
}

// Without the folder there is no place for the cache file. The download must create it rather than
// fail or skip the caching.
TEST_F(Retrieval, MissingSupportFolderIsMade) {
  foundation::FileManager::defaultManager().removeItemAtPath(NPUpdateHelper::supportFolder());
  auto engine = engineFor(server->url("/update_mac.ini"));
  ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(names(engine), "Mac_Application;");
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), kManifest);
}

TEST_F(Retrieval, UnusableAnswersFallBackToTheCache) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    long expectedCode;  // 0: no error while the cache serves, code 2 without one
    bool logsWrongContent;
  } cases[] = {
      {"404 with an HTML page", 404, "<html><body>Not Found</body></html>", 2, false},
      {"200 empty", 200, "", 0, true},
      {"200 HTML", 200, "<html>\n<body>oops</body>\n</html>", 0, true},
      {"200 not UTF-8", 200, "[Mac_Application]\nk=\xFF\xFE\n", 0, true},
      // Only a 200 is the feed, however plausible the body of another status.
      {"203 with a manifest", 203, kManifest, 2, false},
      {"206 with a manifest", 206, kManifest, 2, false},
      {"300 that was not followed", 300, kManifest, 2, false},
      {"304 to a request that was not conditional", 304, kManifest, 2, false},
  };
  for (const auto& c : cases) {
    for (bool cached : {false, true}) {
      foundation::FileManager::defaultManager().removeItemAtPath(
          NPUpdateHelper::cachedManifestPath());
      if (cached) writeCache(kCached);
      status = c.status;
      body = c.body;
      auto engine = engineFor(server->url("/update_mac.ini"));
      foundation::ScopedLogCapture log;
      ErrorPtr error;
      engine->downloadUpdateINI(false, &error);
      SCOPED_TRACE(std::string(c.what) + (cached ? " with cache" : " without cache"));
      if (c.expectedCode || !cached) {
        // No usable manifest at all is the connection error: the checks must not take it for
        // "nothing to do".
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSURLErrorDomain);
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->description().find("(null)"), std::string::npos) << error->description();
      } else {
        EXPECT_EQ(error, nullptr);
      }
      EXPECT_EQ(names(engine), cached ? "Device_XML;" : "(absent)");
      auto messages = log.messages();
      bool wrong =
          std::find(messages.begin(), messages.end(),
                    "NPUpdateHelper::downloadUpdateINI the content of ini file is wrong") !=
          messages.end();
      EXPECT_EQ(wrong, c.logsWrongContent);
      // The cache only ever holds an accepted manifest.
      if (cached) {
        EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), kCached);
      }
    }
  }
}

TEST_F(Retrieval, ConditionalRequestsKeepTheCachedCopyOnA304) {
  const std::string changed = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.3\n";
  const std::string date = "Wed, 30 Dec 2026 10:00:00 GMT";
  struct Case {
    const char* what;
    std::string etag, lastModified;
    bool removeCacheBetween;  // the cached copy is gone before the second check
    std::string secondBody;   // what the server holds at the second check
    std::string sentIfNoneMatch, sentIfModifiedSince;  // with the second request
    std::string secondINI;                             // the manifest the second check uses
  } cases[] = {
      {"unchanged: 304, the cached copy serves", "\"v1\"", date, false, kManifest, "\"v1\"", date,
       "Mac_Application;"},
      {"unchanged but the cached copy is gone: no condition, 200", "\"v1\"", date, true, kManifest,
       "", "", "Mac_Application;"},
      {"changed: 200 with the new manifest", "\"v1\"", "", false, changed, "\"v1\"", "",
       "Mac_Application;"},
      {"a server without ETag: If-Modified-Since, 304", "", date, false, kManifest, "", date,
       "Mac_Application;"},
      {"a server without validators: no condition", "", "", false, kManifest, "", "",
       "Mac_Application;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& fm = foundation::FileManager::defaultManager();
    fm.removeItemAtPath(NPUpdateHelper::cachedManifestPath());
    fm.removeItemAtPath(NPUpdateHelper::cachedValidatorsPath());
    etag = c.etag;
    lastModified = c.lastModified;
    body = kManifest;
    status = 200;
    seen.clear();
    ErrorPtr error;
    engineFor(server->url("/cond.ini"))->downloadUpdateINI(false, &error);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(fm.fileExistsAtPath(NPUpdateHelper::cachedValidatorsPath()),
              !c.etag.empty() || !c.lastModified.empty());
    if (c.removeCacheBetween) fm.removeItemAtPath(NPUpdateHelper::cachedManifestPath());
    body = c.secondBody;
    // A changed manifest gets another ETag.
    if (c.secondBody != kManifest) etag = "\"v2\"";
    foundation::ScopedLogCapture log;
    auto engine = engineFor(server->url("/cond.ini"));
    engine->downloadUpdateINI(false, &error);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].ifNoneMatch, "");
    EXPECT_NE(seen[0].acceptEncoding, "") << "the server may compress";
    EXPECT_EQ(seen[1].ifNoneMatch, c.sentIfNoneMatch);
    EXPECT_EQ(seen[1].ifModifiedSince, c.sentIfModifiedSince);
    EXPECT_EQ(names(engine), c.secondINI);
    EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), c.secondBody);
    auto messages = log.messages();
    const bool logged304 = std::any_of(messages.begin(), messages.end(), [](const auto& m) {
      return m.find("is not modified (HTTP status 304)") != std::string::npos;
    });
    EXPECT_EQ(logged304, c.secondBody == kManifest &&
                             (!c.sentIfNoneMatch.empty() || !c.sentIfModifiedSince.empty()));
    if (c.secondBody != kManifest) {
      EXPECT_EQ(engine->INI()->sections().front()->valueForKey("LatestVersion_10.15"),
                "Mac_Application_3.3");
      EXPECT_NE(testsupport::readFile(NPUpdateHelper::cachedValidatorsPath()).find("\"v2\""),
                std::string::npos);
    }
  }
}

TEST_F(Retrieval, A304ForACachedCopyThatCannotServeFetchesTheWholeManifest) {
  etag = "\"v1\"";
  ErrorPtr error;
  engineFor(server->url("/cond.ini"))->downloadUpdateINI(false, &error);
  ASSERT_EQ(error, nullptr);
  // The cached copy is damaged behind the installer's back; its validators still match.
  writeCache("not a manifest");
  seen.clear();
  auto engine = engineFor(server->url("/cond.ini"));
  engine->downloadUpdateINI(false, &error);
  EXPECT_EQ(error, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].ifNoneMatch, "\"v1\"");
  EXPECT_EQ(seen[1].ifNoneMatch, "") << "asked again without conditions";
  EXPECT_EQ(names(engine), "Mac_Application;");
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), kManifest);
}

// A cached manifest or an update history that is a link (planted in a Support folder others
// can write) is not read; the history written afterwards replaces the link, not its target.
TEST_F(Retrieval, PlantedCacheAndHistoryAreNotRead) {
  // Both targets are readable and hold recognisable values, so following a link would show:
  // Device_XML among the sections, or a history that is not empty.
  const std::string elsewhere = testsupport::makeTempDir("elsewhere");
  const std::string manifest = testsupport::writeFile(elsewhere + "/update_mac.ini", kCached);
  const std::string history = testsupport::writeFile(
      elsewhere + "/history.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>Device_XML</key><string>99</string></dict></plist>\n");
  auto& fm = foundation::FileManager::defaultManager();
  fm.createDirectoryAtPath(NPUpdateHelper::supportFolder(), true);
  // create_symlink throws when the path already exists, so both places are cleared first.
  fm.removeItemAtPath(NPUpdateHelper::cachedManifestPath());
  fm.removeItemAtPath(NPUpdateHelper::historyPath());
  std::filesystem::create_symlink(manifest, NPUpdateHelper::cachedManifestPath());
  std::filesystem::create_symlink(history, NPUpdateHelper::historyPath());

  // With the server failing, the cache is the only possible source of a manifest.
  status = 500;
  auto engine = engineFor(server->url("/update_mac.ini"));
  EXPECT_TRUE(engine->history().empty());
  ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  EXPECT_EQ(names(engine), "(absent)") << "the linked cache is not used";
  ASSERT_TRUE(engine->recordHistoryVersion("Device_XML", "5"));
  EXPECT_FALSE(std::filesystem::is_symlink(NPUpdateHelper::historyPath()));
  // Writing through the link would have put version 5 into the target. It must still hold 99 and
  // nothing of the new record.
  EXPECT_EQ(testsupport::readFile(history).find("<string>5</string>"), std::string::npos);
  EXPECT_NE(testsupport::readFile(history).find("<string>99</string>"), std::string::npos);
  fm.removeItemAtPath(NPUpdateHelper::cachedManifestPath());
  fm.removeItemAtPath(NPUpdateHelper::historyPath());
}

// When no complete answer arrives, the error keeps a negative transport code, even though the
// cached manifest is loaded. This differs from an unusable 200 answer, where a working cache
// leaves no error.
TEST_F(Retrieval, TransportFailuresAreNotCodeTwo) {
  writeCache(kCached);
  // Must stay below the 5 s stall of /slow, or that case would receive a good manifest and report
  // no error.
  NPUpdateHelper::setManifestRequestTimeout(1);
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"connection dropped", server->url("/drop")},
      {"slow server", server->url("/slow")},
      {"nothing listening",
       "http://127.0.0.1:" + std::to_string(nettest::closedPort()) + "/update_mac.ini"},
  };
  for (const auto& c : cases) {
    auto engine = engineFor(c.url);
    ErrorPtr error;
    engine->downloadUpdateINI(false, &error);
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->domain(), foundation::NSURLErrorDomain) << c.what;
    EXPECT_LT(error->code(), 0) << c.what;
    EXPECT_EQ(names(engine), "Device_XML;") << c.what;  // the cache still serves
  }
}

// A failed forced fetch must leave the manifest in memory alone. The cache file is swapped for
// kCached in between, so falling back to the disk would turn Mac_Application into Device_XML.
TEST_F(Retrieval, ForcedFetchWithServerDownKeepsTheManifest) {
  auto engine = engineFor(server->url("/update_mac.ini"));
  ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  ASSERT_EQ(names(engine), "Mac_Application;");
  writeCache(kCached);  // would show if the cache were read again
  engine->setUpdateURL(foundation::URL::URLWithString(
      "http://127.0.0.1:" + std::to_string(nettest::closedPort()) + "/update_mac.ini"));
  engine->downloadUpdateINI(true, &error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(names(engine), "Mac_Application;");
}

// Code 2 also occurs in NSURLErrorDomain, so the domain has to be checked along with it. Without a
// URL the engine stops before both the network and the cache: no request is counted and the cached
// manifest stays unread.
TEST_F(Retrieval, NoURLIsCodeTwoOfTheEngineAndIgnoresTheCache) {
  writeCache(kCached);
  auto engine = engineFor(server->url("/update_mac.ini"));
  engine->setUpdateURL(std::nullopt);
  ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "NPUpdateHelperErrorDomain");
  EXPECT_EQ(error->code(), 2);
  EXPECT_EQ(error->userInfo().string("NSLocalizedFailureReason"), "update URL not found");
  EXPECT_EQ(names(engine), "(absent)");
  EXPECT_EQ(requests, 0);
}

TEST_F(Retrieval, CacheThatCannotBeReplacedKeepsTheOldManifest) {
  // A read-only mount stops writes by root too, which permission bits would not.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a read-only bind mount";
  writeCache(kCached);
  const std::string folder = NPUpdateHelper::supportFolder();
  // The folder is first bound onto itself because only a mount point can be remounted read-only.
  if (testsupport::run("mount --bind '" + folder + "' '" + folder +
                       "' && mount -o remount,bind,ro '" + folder + "' '" + folder + "' 2>&1") != 0)
    GTEST_SKIP() << "cannot make a read-only bind mount here";
  auto engine = engineFor(server->url("/update_mac.ini"));
  foundation::ScopedLogCapture log;
  ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  // Unmounted before the checks, so the folder is writable again whatever they find.
  testsupport::run("umount '" + folder + "'");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(names(engine), "Device_XML;");  // the fresh manifest is not used, the cache is
  auto messages = log.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    // Matched by its start and its code, leaving the text between them free to vary.
    return m.rfind("Failed to replaceItemAtPath:", 0) == 0 &&
           m.find("Code=513") != std::string::npos;
  })) << ::testing::PrintToString(messages);
}

// The engine already holds a manifest when the call is made, so the changed section name and the
// single request show that a fetch really took place.
TEST_F(Retrieval, AsynchronousDownloadForcesAndCallsBackOnTheMainThread) {
  auto engine = engineFor(server->url("/update_mac.ini"));
  engine->setINI(NPINI::initWithString(kCached));
  bool called = false;
  engine->downloadUpdateIniWithCompletionHandler(
      [&](ErrorPtr error, const foundation::Value& second) {
        EXPECT_TRUE(enginetest::mainLoop().isMainThread());
        EXPECT_EQ(error, nullptr);
        EXPECT_TRUE(second.isNull());
        called = true;
      });
  // The callback arrives through the main loop, so the test has to run that loop. The lambda
  // refers to the local called, which therefore has to live until the callback has run.
  ASSERT_TRUE(enginetest::mainLoop().runUntil([&] { return called; }));
  EXPECT_EQ(names(engine), "Mac_Application;");
  EXPECT_EQ(requests, 1);
}

}  // namespace
