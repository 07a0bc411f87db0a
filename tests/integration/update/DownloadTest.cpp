// The engine's package download: streamed to a file, callbacks on the main thread in order, and
// every way the transfer can end.
#include <chrono>
#include <regex>
#include <thread>

#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

using Clock = std::chrono::steady_clock;

// Holds what the callbacks saw. Breaches of the rules are noted here as they happen and checked
// once the transfer is over.
struct Download {
  std::vector<NPUpdateHelper::DownloadProgress> progress;
  std::optional<std::string> path;
  foundation::ErrorPtr error;
  bool completed = false;
  int progressAfterCompletion = 0;
  bool offMainThread = false;
};

class PackageDownload : public UpdateTest {
 protected:
  // Starts a download and runs the main loop until it completes, since the callbacks arrive
  // through that loop. The callbacks share ownership of the record, so one that comes after the
  // time limit still writes to living memory. The caller gets a copy.
  Download download(const std::string& urlPath, std::optional<std::string> destination) {
    auto d = std::make_shared<Download>();
    NPUpdateHelper::downloadURL(
        server().url(urlPath), destination,
        [d](const NPUpdateHelper::DownloadProgress& p) {
          d->offMainThread |= !dispatch::MainQueue::main().isMainThread();
          // Counts a report that comes after the completion; the drain below gives such a
          // straggler its chance to run before the count is checked.
          if (d->completed) ++d->progressAfterCompletion;
          d->progress.push_back(p);
        },
        [d](const std::optional<std::string>& path, foundation::ErrorPtr error) {
          d->offMainThread |= !dispatch::MainQueue::main().isMainThread();
          d->path = path;
          d->error = error;
          d->completed = true;
        });
    EXPECT_TRUE(mainLoop().runUntil([&] { return d->completed; }, std::chrono::seconds(60)));
    // Anything still queued would show up now.
    mainLoop().drain();
    EXPECT_FALSE(d->offMainThread);
    EXPECT_EQ(d->progressAfterCompletion, 0);
    return *d;
  }
};

TEST_F(PackageDownload, StreamsTheBodyToTheDestination) {
  // The odd 17 bytes keep the size from being a round number of blocks, so the end of the body
  // must be handled as well. Because 31 is odd, any 256 neighbouring bytes all differ, and a shift
  // by a few bytes shows in the comparison.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
  server().put("/package.zip", body);
  const std::string destination = work() + "/package.zip";
  Download d = download("/package.zip", destination);
  EXPECT_EQ(d.error, nullptr);
  EXPECT_EQ(d.path, destination);
  EXPECT_EQ(testsupport::readFile(destination), body);
  ASSERT_FALSE(d.progress.empty());
  // The last report must state the full size. Earlier ones may repeat a value but never go back,
  // and each already knows the total.
  EXPECT_EQ(d.progress.back().completed, static_cast<std::int64_t>(body.size()));
  for (const auto& p : d.progress) EXPECT_EQ(p.total, static_cast<std::int64_t>(body.size()));
  for (std::size_t i = 1; i < d.progress.size(); ++i)
    EXPECT_GE(d.progress[i].completed, d.progress[i - 1].completed);
}

// Two downloads of the same address must not share a file, so the name cannot be derived from the
// URL.
TEST_F(PackageDownload, WithoutDestinationUsesAFreshUUIDInTheTemporaryFolder) {
  server().put("/p", "bytes");
  Download first = download("/p", std::nullopt);
  Download second = download("/p", std::nullopt);
  ASSERT_TRUE(first.path && second.path);
  EXPECT_NE(*first.path, *second.path);
  // The pattern asks for a random UUID in capitals: the third group starts with the version, 4,
  // and the fourth with the variant, one of 8, 9, A or B.
  const std::regex uuid(foundation::SearchPaths::temporaryDirectory() +
                        "/[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(*first.path, uuid)) << *first.path;
  EXPECT_EQ(testsupport::readFile(*second.path), "bytes");
}

TEST_F(PackageDownload, FailuresComeBackAsErrorsAndLeaveNoFile) {
  server().put("/p", "new bytes");
  const std::string taken = testsupport::writeFile(work() + "/taken", "old bytes");
  // Each case has its own destination, so a file left by one cannot be blamed on another.
  struct Case {
    const char* what;
    std::string path;
    std::string destination;
  } cases[] = {
      {"status 500", "/fail/500", work() + "/a"},
      {"connection dropped mid-body", "/fail/drop/300000", work() + "/b"},
      {"missing file", "/nothing-here", work() + "/c"},
  };
  for (const auto& c : cases) {
    Download d = download(c.path, c.destination);
    EXPECT_TRUE(d.error) << c.what;
    EXPECT_EQ(d.path, std::nullopt) << c.what;
    // This matters most for the dropped connection, where part of the body may have arrived: a
    // partial file must not appear under the final name.
    EXPECT_FALSE(exists(c.destination)) << c.what;
  }
  // The final move never replaces what is there already.
  Download d = download("/p", taken);
  // The server does deliver "/p", so the error comes from the occupied destination and not from
  // the transfer.
  EXPECT_TRUE(d.error);
  EXPECT_EQ(testsupport::readFile(taken), "old bytes");
}

TEST_F(PackageDownload, InvalidURLIsAFailedDownload) {
  auto d = std::make_shared<Download>();
  // Called directly because download() always passes a progress callback, and here there is none.
  // The failure still has to come through the completion callback, like that of a real transfer.
  NPUpdateHelper::downloadURL("not a url", work() + "/x", nullptr,
                              [d](const std::optional<std::string>&, foundation::ErrorPtr error) {
                                d->error = error;
                                d->completed = true;
                              });
  ASSERT_TRUE(mainLoop().runUntil([&] { return d->completed; }, std::chrono::seconds(10)));
  EXPECT_TRUE(d->error);
}

TEST_F(PackageDownload, UnknownLengthIsMinusOneInEveryReport) {
  // A chunked response carries no Content-Length, so the client cannot know the size in advance.
  // This server exists just to send one.
  auto chunked = std::make_unique<nettest::LocalServer>([](httplib::Server& s) {
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         // The provider is called again with the number of bytes
                                         // sent so far. It writes 50000 bytes at offsets 0, 50000,
                                         // 100000 and 150000, then ends the body at 200000.
                                         if (offset >= 200000) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string part(50000, 'c');
                                         sink.write(part.data(), part.size());
                                         return true;
                                       });
    });
  });
  auto d = std::make_shared<Download>();
  NPUpdateHelper::downloadURL(
      chunked->url("/chunked"), work() + "/chunked",
      [d](const NPUpdateHelper::DownloadProgress& p) { d->progress.push_back(p); },
      [d](const std::optional<std::string>&, foundation::ErrorPtr error) {
        d->error = error;
        d->completed = true;
      });
  ASSERT_TRUE(mainLoop().runUntil([&] { return d->completed; }, std::chrono::seconds(30)));
  EXPECT_EQ(d->error, nullptr);
  ASSERT_FALSE(d->progress.empty());
  for (const auto& p : d->progress) EXPECT_EQ(p.total, -1);
  // Without a known total the count of received bytes must still be right at the end.
  EXPECT_EQ(d->progress.back().completed, 200000);
}

// A fast download must not flood the main thread: reports come at a bounded rate, whatever the
// number of network reads.
TEST_F(PackageDownload, ReportsProgressAtABoundedRate) {
  // A body of 64 MiB takes many network reads, far more than the reports allowed below.
  server().put("/big", std::string(64 * 1024 * 1024, 'b'));
  // The clock runs around the whole call, including the wait for completion, so the measured time
  // is never shorter than the transfer and the limit is never too strict. A run of 400 ms allows
  // 400 / 50 + 2 = 10 reports.
  const auto start = Clock::now();
  Download d = download("/big", work() + "/big");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(d.error, nullptr);
  // At most one report per 50 ms, plus the first and the final one.
  EXPECT_LE(d.progress.size(), static_cast<std::size_t>(elapsed.count() / 50 + 2))
      << elapsed.count() << " ms";
}

}  // namespace
}  // namespace updatetest
