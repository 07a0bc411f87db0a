// Retries, resumed downloads and the User-Agent against a real server on 127.0.0.1 that plays
// the faults a static file host or a CDN shows: 503 and 429 for a while, a persistent 500, a
// connection reset in the middle of the body, a server that ignores Range, a file that changed
// between two tries.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Platform/Foundation/Digest.h"
#include "Platform/Net/HttpClient.h"
#include "tests/integration/net/LocalServer.h"
#include "tests/support/Sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string bytesOf(std::size_t size, std::uint32_t seed) {
  std::string b(size, '\0');
  std::uint32_t x = seed;
  for (auto& c : b) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return b;
}

std::string md5(const std::string& text) {
  foundation::MD5Digest digest;
  digest.update(text.data(), text.size());
  return foundation::MD5Digest::hexString(digest.finish());
}

// What the server does with one request, in order; the last one repeats.
//   ok            the file, honouring Range and If-Range like a static file server
//   ignore-range  the whole file with 200, whatever was asked
//   changed       from now on the file is another one (another ETag)
//   cut:N         N bytes of what was asked, then the connection goes away
//   503, 500, 404 that status with an error page
//   429:S         429 with "Retry-After: S"
//   416           416 Range Not Satisfiable
struct Request {
  std::string range, ifRange, userAgent;
  Clock::time_point at;
};

class FaultServer {
 public:
  FaultServer() {
    server_ = std::make_unique<nettest::LocalServer>([this](httplib::Server& s) {
      s.Get("/pkg",
            [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    });
  }

  void script(std::vector<std::string> actions) {
    std::lock_guard lock(mutex_);
    actions_.assign(actions.begin(), actions.end());
  }
  std::string url() const { return server_->url("/pkg"); }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string content() {
    std::lock_guard lock(mutex_);
    return version_ == 1 ? first_ : second_;
  }
  std::int64_t bodyBytesSent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    version_ = 1;
    sent_ = 0;
  }

  static constexpr std::size_t kSize = 3u << 20;

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    // The ranges are answered here, by hand, as each fault needs; the library must not slice
    // the body a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::string action;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.get_header_value("Range"), req.get_header_value("If-Range"),
                           req.get_header_value("User-Agent"), Clock::now()});
      action = actions_.empty() ? "ok" : actions_.front();
      if (actions_.size() > 1) actions_.pop_front();
      if (action == "changed") version_ = 2;
    }
    const std::string body = content();
    const std::string etag = version_ == 1 ? "\"one\"" : "\"two\"";
    if (action == "503" || action == "500" || action == "404" || action == "416") {
      res.status = std::stoi(action);
      res.set_content("<html>" + action + "</html>", "text/html");
      return;
    }
    if (action.starts_with("429:")) {
      res.status = 429;
      res.set_header("Retry-After", action.substr(4));
      res.set_content("<html>slow down</html>", "text/html");
      return;
    }
    std::size_t from = 0;
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    const bool honour = action != "ignore-range" && !range.empty() &&
                        (ifRange.empty() || ifRange == etag) && range.starts_with("bytes=");
    if (honour) from = std::stoull(range.substr(6));
    res.set_header("ETag", etag);
    std::size_t cut = std::string::npos;
    if (action.starts_with("cut:")) cut = std::stoull(action.substr(4));
    const std::size_t length = body.size() - from;
    if (honour) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(body.size() - 1) + "/" +
                                          std::to_string(body.size()));
    }
    res.set_content_provider(
        length, "application/zip",
        [this, body, from, cut](size_t offset, size_t want, httplib::DataSink& sink) {
          if (offset >= cut) return false;
          const std::size_t n = std::min({want, std::size_t(64 * 1024), cut - offset});
          sink.write(body.data() + from + offset, n);
          std::lock_guard lock(mutex_);
          sent_ += static_cast<std::int64_t>(n);
          return true;
        });
  }

  std::mutex mutex_;
  std::deque<std::string> actions_;
  std::vector<Request> requests_;
  int version_ = 1;
  std::int64_t sent_ = 0;
  const std::string first_ = bytesOf(kSize, 2463534242u);
  const std::string second_ = bytesOf(kSize, 88172645u);
  std::unique_ptr<nettest::LocalServer> server_;
};

struct Outcome {
  foundation::ErrorPtr error;
  long status = 0;
  net::DownloadDigests digests;
};

class RetryResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::clearProxyEnvironment();
    folder = testsupport::makeTempDir("resume");
    policy.baseDelaySeconds = 0.01;  // the waits of a real run are seconds
    net::setDefaultRetryPolicy(policy);
  }
  void TearDown() override { net::setDefaultRetryPolicy(net::RetryPolicy{}); }

  Outcome download(const std::string& destination, net::DownloadOptions options) {
    net::HttpClient client;
    std::promise<Outcome> done;
    client.download(server.url(), destination, options, nullptr,
                    [&](std::optional<std::string>, long status, foundation::ErrorPtr error,
                        net::DownloadDigests digests) {
                      done.set_value({error, status, digests});
                    });
    return done.get_future().get();
  }

  net::DownloadOptions resumable(const std::string& partial, int attempts = 3) {
    net::DownloadOptions options;
    options.computeMD5 = true;
    options.expectedBytes = FaultServer::kSize;
    options.partialPath = partial;
    options.partialIdentity = "md5=whatever";
    options.retry = policy;
    options.retry->attempts = attempts;
    return options;
  }

  net::RetryPolicy policy;
  std::string folder;
  FaultServer server;
};

TEST_F(RetryResumeTest, TransientFailuresAreTriedAgainAndResumeWhereTheBodyStopped) {
  struct Case {
    const char* what;
    std::vector<std::string> actions;
    bool succeeds;
    std::size_t requests;
    bool lastAskedForARange;  // the last request continued the body
    bool endsWithSecondFile = false;
  } cases[] = {
      {"503 twice, then the package", {"503", "503", "ok"}, true, 3, false},
      {"a reset in the middle of the body", {"cut:1000000", "ok"}, true, 2, true},
      {"a reset, then 503, then the rest", {"cut:1000000", "503", "ok"}, true, 3, true},
      {"a persistent 500 gives up after three tries", {"500"}, false, 3, false},
      {"404 is final at once", {"404", "ok"}, false, 1, false},
      {"a server that ignores Range sends it all again",
       {"cut:1000000", "ignore-range"},
       true,
       2,
       true},
      {"a file changed between two tries: If-Range gives all of the new one",
       {"cut:1000000", "changed"},
       true,
       2,
       true,
       true},
      {"416 to a range starts again at once", {"cut:1000000", "416", "ok"}, true, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.reset();
    server.script(c.actions);
    const std::string destination = folder + "/" + std::to_string(&c - cases) + ".zip";
    const std::string partial = destination + ".partial";
    Outcome outcome = download(destination, resumable(partial));
    auto requests = server.requests();
    EXPECT_EQ(requests.size(), c.requests);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().range, "") << "the first try asks for all of it";
    EXPECT_EQ(!requests.back().range.empty(), c.lastAskedForARange);
    if (c.lastAskedForARange) {
      EXPECT_EQ(requests.back().ifRange, "\"one\"");
    }
    if (!c.succeeds) {
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->code(), foundation::NSURLErrorBadServerResponse);
      EXPECT_FALSE(fs::exists(destination));
      continue;
    }
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
    const std::string expected = server.content();
    EXPECT_EQ(testsupport::readFile(destination), expected);
    // Digests are of the whole body, the part from the first try included.
    EXPECT_EQ(outcome.digests.md5, md5(expected));
    EXPECT_EQ(outcome.digests.md5 == md5(bytesOf(FaultServer::kSize, 88172645u)),
              c.endsWithSecondFile);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(net::partialRecordPath(partial)));
    // A resumed body is not sent twice: what went over the wire stays near one package.
    if (c.lastAskedForARange && !c.endsWithSecondFile &&
        std::string(c.what).find("ignores") == std::string::npos) {
      EXPECT_LE(server.bodyBytesSent(), static_cast<std::int64_t>(FaultServer::kSize + (64 << 10)));
    }
  }
}

TEST_F(RetryResumeTest, RetryAfterIsHonoured) {
  server.script({"429:1", "ok"});
  Outcome outcome = download(folder + "/p.zip", resumable(folder + "/p.partial"));
  ASSERT_EQ(outcome.error, nullptr);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The wait of the policy alone would be about 10 ms.
  EXPECT_GE(requests[1].at - requests[0].at, 900ms);
}

TEST_F(RetryResumeTest, AKeptPartialFileIsContinuedOnlyWhenItBelongsToTheBody) {
  const std::string destination = folder + "/app.zip";
  const std::string partial = folder + "/app.zip.partial";
  struct Case {
    const char* what;
    std::function<void(net::DownloadOptions&)> change;  // of the later run
    bool resumes;
  } cases[] = {
      {"the same URL, size and identity", [](net::DownloadOptions&) {}, true},
      {"another identity (the published digest changed)",
       [](net::DownloadOptions& o) { o.partialIdentity = "md5=other"; }, false},
      {"a published size the kept part is not shorter than",
       [](net::DownloadOptions& o) { o.expectedBytes = -1, o.maximumBytes = 500000; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(destination);
    // A run that lost its connection after 1 MB and had no tries left (or was killed).
    server.reset();
    server.script({"cut:1000000"});
    Outcome first = download(destination, resumable(partial, 1));
    ASSERT_NE(first.error, nullptr);
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_GT(fs::file_size(partial), 0u);
    EXPECT_TRUE(fs::exists(net::partialRecordPath(partial)));
    EXPECT_EQ(net::partialIdentity(partial), "md5=whatever");

    server.reset();
    server.script({"ok"});
    auto options = resumable(partial);
    c.change(options);
    Outcome later = download(destination, options);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(!requests[0].range.empty(), c.resumes) << requests[0].range;
    if (options.maximumBytes == 500000) {
      EXPECT_NE(later.error, nullptr);  // the ceiling holds for the whole body too
      continue;
    }
    ASSERT_EQ(later.error, nullptr) << later.error->description();
    EXPECT_EQ(later.digests.md5, md5(server.content()));
    EXPECT_EQ(testsupport::readFile(destination), server.content());
  }
}

TEST_F(RetryResumeTest, APartialFileFromAnotherURLOrLongerThanBytesStartsAgain) {
  const std::string destination = folder + "/data.zip";
  const std::string partial = folder + "/data.zip.partial";
  struct Case {
    const char* what;
    std::size_t keptBytes;
    std::string recordedURL;
  } cases[] = {
      {"recorded for another URL", 1000, "http://127.0.0.1:1/elsewhere.zip"},
      {"longer than Bytes", FaultServer::kSize + 10, ""},
      {"as long as Bytes", FaultServer::kSize, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(destination);
    testsupport::writeFile(partial, std::string(c.keptBytes, 'x'));
    testsupport::writeFile(net::partialRecordPath(partial),
                           "url=" + (c.recordedURL.empty() ? server.url() : c.recordedURL) +
                               "\nvalidator=\"one\"\nidentity=md5=whatever\n");
    server.reset();
    Outcome outcome = download(destination, resumable(partial));
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(outcome.digests.md5, md5(server.content()));
  }
}

TEST_F(RetryResumeTest, SynchronousRequestsRetryTheSameWay) {
  struct Case {
    const char* what;
    std::vector<std::string> actions;
    long status;  // of the answer given back
    int attempts;
  } cases[] = {
      {"503 twice, then 200", {"503", "503", "ok"}, 200, 3},
      {"persistent 500", {"500"}, 500, 3},
      {"404", {"404"}, 404, 1},
      {"reset mid-body, then 200", {"cut:1000", "ok"}, 200, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.reset();
    server.script(c.actions);
    net::HttpClient::RequestOptions options;
    options.retry = policy;
    const auto started = Clock::now();
    auto response = net::HttpClient::sendRequest(server.url(), options);
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(response.attempts, c.attempts);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(c.attempts));
    if (c.status == 200) {
      EXPECT_EQ(response.body.size(), FaultServer::kSize);
    }
    // With a short base the waits stay short: the retries are bounded, not open-ended.
    EXPECT_LT(Clock::now() - started, 30s);
  }
}

TEST_F(RetryResumeTest, EveryRequestCarriesTheUserAgent) {
  server.script({"503", "cut:1000", "ok"});
  download(folder + "/ua.zip", resumable(folder + "/ua.partial"));
  net::HttpClient::sendSynchronousRequest(server.url());
  const std::string expected = net::userAgent();
  EXPECT_TRUE(std::regex_match(
      expected,
      std::regex(R"(Corvane-Installer/[0-9A-Za-z.]+ \(Linux \d+\.\d+\.\d+; [A-Za-z0-9_]+\))")))
      << expected;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r.userAgent, expected);
}

}  // namespace
