// The feed as a static file host and a CDN edge serve it: nginx alone, and Varnish on loopback
// in front of nginx. The daily check with nothing new is a 304 (answered by the edge itself),
// a download that broke off continues with a range the edge serves, and the origin sees one full
// fetch of each file however many clients ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Net/HttpClient.h"
#include "tests/integration/update/NginxServer.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/integration/update/VarnishServer.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

namespace fs = std::filesystem;

std::string md5(const std::string& text) {
  foundation::MD5Digest digest;
  digest.update(text.data(), text.size());
  return foundation::MD5Digest::hexString(digest.finish());
}

// A manifest of a realistic shape and about 1 MB: the size a 304 must not cost again.
std::string largeManifest() {
  std::string text = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n";
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += "[Module_" + std::to_string(i) +
            "]\nURL=http://127.0.0.1/m.zip\nMD5=0123456789abcdef0123456789abcdef\nBytes=1\n";
  return text;
}

std::string package(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Lines of the origin's log: how often it was asked for a full body of that many bytes.
int fullFetches(const NginxServer& origin, std::size_t size) {
  auto lines = origin.accessLog();
  return static_cast<int>(
      std::count(lines.begin(), lines.end(), "200 " + std::to_string(size) + " \"-\""));
}

class EdgeCache : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    nettest::clearProxyEnvironment();
    root = testsupport::makeTempDir("edge-root");
    origin = std::make_unique<NginxServer>(root, testsupport::makeTempDir("edge-nginx"));
    if (!origin->running()) GTEST_SKIP() << origin->why();
    edge =
        std::make_unique<VarnishServer>(origin->port(), testsupport::makeTempDir("edge-varnish"));
    if (!edge->running()) GTEST_SKIP() << edge->why();
  }

  // One daily check's retrieval by a fresh engine (a new run of the installer).
  bool checkSaysNotModified(const std::string& url) {
    foundation::ScopedLogCapture log;
    auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(url));
    foundation::ErrorPtr error;
    engine->downloadUpdateINI(false, &error);
    EXPECT_EQ(error, nullptr) << foundation::format("%@", error);
    EXPECT_TRUE(engine->INI() && !engine->INI()->sections().empty());
    auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return m.find("is not modified (HTTP status 304)") != std::string::npos;
    });
  }

  std::string root;
  std::unique_ptr<NginxServer> origin;
  std::unique_ptr<VarnishServer> edge;
};

TEST_F(EdgeCache, TheDailyCheckWithNothingNewIsA304) {
  const std::string manifest = largeManifest();
  testsupport::writeFile(root + "/update_mac.ini", manifest);
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"nginx", origin->url("/update_mac.ini")},
      {"Varnish in front of nginx", edge->url("/update_mac.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    foundation::FileManager::defaultManager().removeItemAtPath(
        NPUpdateHelper::cachedManifestPath());
    EXPECT_FALSE(checkSaysNotModified(c.url)) << "the first check fetches the manifest";
    EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()), manifest);
    for (int day = 0; day < 3; ++day) EXPECT_TRUE(checkSaysNotModified(c.url));
  }
  // nginx answered its own three checks with empty 304s; the edge answered its three itself,
  // after one full fetch for its first client. Both full answers went compressed (the client
  // offered it), and what was cached is the decoded manifest.
  auto lines = origin->accessLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "304 0 \"-\""), 3)
      << ::testing::PrintToString(lines);
  std::vector<std::string> full;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(full),
               [](const std::string& line) { return line.starts_with("200 "); });
  ASSERT_EQ(full.size(), 2u) << ::testing::PrintToString(lines);
  for (const auto& line : full) EXPECT_LT(std::stoull(line.substr(4)), manifest.size() / 4) << line;

  // A changed manifest is fetched again.
  testsupport::writeFile(root + "/update_mac.ini", manifest + "[Extra]\nk=v\n");
  fs::last_write_time(root + "/update_mac.ini",
                      fs::last_write_time(root + "/update_mac.ini") + std::chrono::seconds(5));
  EXPECT_FALSE(checkSaysNotModified(origin->url("/update_mac.ini")));
  EXPECT_EQ(testsupport::readFile(NPUpdateHelper::cachedManifestPath()),
            manifest + "[Extra]\nk=v\n");
}

// Compressed on the wire, the manifest is still held to its bound as text: a small answer that
// decodes to more than 8 MiB is too large, and says so.
TEST_F(EdgeCache, TheBoundCountsTheDecodedManifest) {
  std::string text = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n";
  text += std::string(NPUpdateHelper::kManifestMaximumBytes, '#');
  testsupport::writeFile(root + "/update_mac.ini", text);
  foundation::FileManager::defaultManager().removeItemAtPath(NPUpdateHelper::cachedManifestPath());
  auto engine = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(origin->url("/update_mac.ini")));
  foundation::ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), foundation::NSURLErrorDataLengthExceedsMaximum);
  EXPECT_NE(
      error->localizedDescription().find(std::to_string(NPUpdateHelper::kManifestMaximumBytes)),
      std::string::npos)
      << error->localizedDescription();
  EXPECT_FALSE(foundation::FileManager::defaultManager().fileExistsAtPath(
      NPUpdateHelper::cachedManifestPath()));
  // What the origin sent was far less than the bound: the bound is of the decoded text. nginx
  // logs the request once it has seen the client go.
  auto lines = origin->accessLog();
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       lines.empty() && std::chrono::steady_clock::now() < until; lines = origin->accessLog())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(std::stoull(lines.back().substr(4)), NPUpdateHelper::kManifestMaximumBytes / 8)
      << lines.back();
}

TEST_F(EdgeCache, ADownloadThatBrokeOffContinuesWithARangeTheEdgeServes) {
  const std::string bytes = package(8u << 20);
  testsupport::writeFile(root + "/app.zip", bytes);
  for (const bool throughEdge : {false, true}) {
    SCOPED_TRACE(throughEdge ? "Varnish in front of nginx" : "nginx");
    const std::string url = throughEdge ? edge->url("/app.zip") : origin->url("/app.zip");
    const std::string folder = testsupport::makeTempDir("edge-download");
    const std::string partial = folder + "/app.zip.partial";
    net::DownloadOptions options;
    options.computeMD5 = true;
    options.expectedBytes = static_cast<std::int64_t>(bytes.size());
    options.partialPath = partial;
    options.partialIdentity = "md5=" + md5(bytes);
    auto download = [&](const std::string& destination, bool stopEarly) {
      net::HttpClient client;
      std::promise<std::pair<foundation::ErrorPtr, net::DownloadDigests>> done;
      std::shared_ptr<net::DownloadTask> task;
      std::mutex taskMutex;
      // The installer quits (or the network goes) once the body has begun to arrive.
      auto progress = [&](std::int64_t, std::int64_t received, std::int64_t) {
        std::lock_guard lock(taskMutex);
        if (stopEarly && task && received > 0) task->cancel();
      };
      {
        std::lock_guard lock(taskMutex);
        task = client.download(url, destination, options, progress,
                               [&](std::optional<std::string>, long, foundation::ErrorPtr error,
                                   net::DownloadDigests digests) {
                                 done.set_value({error, digests});
                               });
      }
      return done.get_future().get();
    };
    auto first = download(folder + "/app.zip", true);
    ASSERT_NE(first.first, nullptr);
    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, bytes.size());

    auto second = download(folder + "/app.zip", false);
    ASSERT_EQ(second.first, nullptr) << foundation::format("%@", second.first);
    EXPECT_EQ(second.second.md5, md5(bytes));
    EXPECT_EQ(testsupport::readFile(folder + "/app.zip"), bytes);
    if (!throughEdge) {
      // The origin itself answered the range: only the rest of the body went again.
      auto lines = origin->accessLog();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "206 " + std::to_string(bytes.size() - kept) +
                                  " \"bytes=" + std::to_string(kept) + "-\"");
    }
  }
  // The edge fetched the package from the origin once, for its first client, and served the
  // range and another client's whole download from its cache.
  auto third = net::HttpClient::sendSynchronousRequest(edge->url("/app.zip"));
  EXPECT_EQ(third.statusCode, 200);
  EXPECT_EQ(third.body.size(), bytes.size());
  const int full = fullFetches(*origin, bytes.size());
  // nginx's own first (cut) answer is logged with the bytes it sent, not as a full fetch.
  EXPECT_EQ(full, 1) << ::testing::PrintToString(origin->accessLog());
}

}  // namespace
}  // namespace updatetest
