// Downloads into files against a real server on 127.0.0.1: progress, destination rules,
// failures, cancellation and the ownership of the download thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Net/HttpClient.h"
#include "tests/integration/net/LocalServer.h"
#include "tests/support/Sandbox.h"

namespace {

using namespace foundation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using net::DownloadDigests;
using net::DownloadTask;
using net::HttpClient;
using nettest::LocalServer;

// 64 MiB, which is also the length of payload(). The /file and /chunked routes index into it
// without a bounds check, so no test may ask for a larger body.
constexpr std::size_t kLarge = 64u << 20;

// Deterministic bytes (not UTF-8, not repetitive at block boundaries) the server sends.
const std::string& payload() {
  // Built once on first use. The language lets one thread run the initializer while others wait,
  // which matters because server handlers call this from their own threads. Later calls share the
  // same 64 MiB.
  static const std::string bytes = [] {
    std::string b(kLarge, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : b) {
      // A 32-bit xorshift step. Each of the three shifts can be undone, so a nonzero seed never
      // reaches zero, a state that would make the rest of the bytes zero.
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    return b;
  }();
  return bytes;
}

// What one download reported, and on which threads.
class Recorder {
 public:
  struct Report {
    std::int64_t bytesWritten, totalBytesWritten, totalBytesExpected;
    std::thread::id thread;
    bool afterCompletion;
  };

  // The returned handler keeps a pointer to this Recorder, so the Recorder must stay alive until
  // the download can make no more calls.
  DownloadTask::ProgressHandler progress() {
    return [this](std::int64_t written, std::int64_t total, std::int64_t expected) {
      std::lock_guard lock(mutex_);
      // done_ is copied into afterCompletion under the same lock the completion takes, so a report
      // that comes too late is marked as such rather than lost.
      reports_.push_back({written, total, expected, std::this_thread::get_id(), done_});
      // Kept from the first report only. The kernel's thread id is stored beside std::thread::id
      // because only the former can be looked up under /proc.
      if (!threadId_) threadId_ = gettid();
      changed_.notify_all();
    };
  }
  DownloadTask::CompletionHandler completion() {
    return [this](std::optional<std::string> location, long status, ErrorPtr error) {
      std::lock_guard lock(mutex_);
      // Counted as well as flagged, so a second completion call would show up as 2.
      ++completions_;
      done_ = true;
      location_ = std::move(location);
      status_ = status;
      error_ = std::move(error);
      completionThread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }

  // Returns false when the timeout passes first. The predicate is checked before sleeping, so a
  // completion that ran before this call is seen at once.
  bool waitForCompletion(std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }
  // True once at least one report has arrived. Tests use it to act on a transfer that is surely
  // under way.
  bool waitForProgress(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !reports_.empty(); });
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  int completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
  }
  std::optional<std::string> location() const { return locked(location_); }
  long status() const { return locked(status_); }
  ErrorPtr error() const { return locked(error_); }
  std::thread::id completionThread() const { return locked(completionThread_); }
  std::optional<pid_t> progressThreadId() const { return locked(threadId_); }

 private:
  // The reference is bound without the lock, but the field is read only after the guard is taken.
  // Returning T by value makes the copy before the guard is released.
  template <class T>
  T locked(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  bool done_ = false;
  int completions_ = 0;
  std::optional<std::string> location_;
  // -1 is no HTTP status, so it tells "completion has not run" apart from any real answer.
  long status_ = -1;
  ErrorPtr error_;
  std::thread::id completionThread_;
  std::optional<pid_t> threadId_;
};

// The order of the names is unspecified, so callers compare only with an empty folder or a single
// entry. A missing folder throws.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::clearProxyEnvironment();
    folder_ = testsupport::makeTempDir("downloads");
    // The /stall and /silent handlers reach server_ through this. That works because no request is
    // sent until SetUp has returned and the pointer is assigned.
    server_ = std::make_unique<LocalServer>([this](httplib::Server& s) {
      // Sends the first n payload bytes with a Content-Length. The library calls the provider with
      // the current offset and the length still to go until all is sent; the cap of 256 KiB a call
      // splits a 3 MiB body into 12 writes.
      s.Get(R"(/file/(\d+))", [](const auto& req, auto& res) {
        const std::size_t size = std::stoull(req.matches[1]);
        res.set_content_provider(
            size, "application/zip", [](size_t offset, size_t length, auto& sink) {
              sink.write(payload().data() + offset, std::min<size_t>(length, 256 * 1024));
              return true;
            });
      });
      // The same bytes without a Content-Length, in chunks of at most 64 KiB, so the client cannot
      // know the total in advance.
      s.Get(R"(/chunked/(\d+))", [](const auto& req, auto& res) {
        const std::size_t size = std::stoull(req.matches[1]);
        res.set_chunked_content_provider("application/zip", [size](size_t offset, auto& sink) {
          // The provider is called again after the last piece; done() then sends the terminating
          // chunk, without which the body would count as unfinished.
          if (offset >= size) {
            sink.done();
            return true;
          }
          sink.write(payload().data() + offset, std::min<size_t>(size - offset, 64 * 1024));
          return true;
        });
      });
      s.Get("/empty", [](const auto&, auto& res) { res.set_content("", "application/zip"); });
      // The error answer has a body on purpose, so tests can check that it is neither reported as
      // progress nor kept as a file.
      s.Get(R"(/status/(\d+))", [](const auto& req, auto& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html>error page</html>", "text/html");
      });
      s.Get("/cut", [](const auto&, auto& res) {
        res.set_content_provider(100000, "application/zip", [](size_t offset, size_t, auto& sink) {
          // Returning false makes the library give up the response, so the connection closes after
          // 1000 of the 100000 promised bytes.
          if (offset > 0) return false;
          sink.write(payload().data(), 1000);
          return true;
        });
      });
      s.Get("/stall", [this](const auto&, auto& res) {
        res.set_content_provider(100000, "application/zip",
                                 [this](size_t offset, size_t, auto& sink) {
                                   // The first call sends 10 bytes, enough for a progress report.
                                   // The second blocks until the server is being destroyed or the
                                   // default timeout of stall passes.
                                   if (offset > 0) {
                                     server_->stall();
                                     return false;
                                   }
                                   sink.write(payload().data(), 10);
                                   return true;
                                 });
      });
      s.Get("/silent", [this](const auto&, auto& res) {
        // Headers, then nothing: no byte of the body ever arrives.
        res.set_content_provider(100000, "application/zip", [this](size_t, size_t, auto&) {
          server_->stall();
          return false;
        });
      });
      s.Get("/race", [](const auto& req, auto& res) {
        // Someone else puts a file at the destination while the body is on its way.
        testsupport::writeFile(req.get_param_value("dest"), "theirs");
        // The answer goes out only after the handler returns, so the other file already exists
        // before the first byte reaches the client.
        res.set_content(payload().substr(0, 5000), "application/zip");
      });
    });
  }

  std::string url(const std::string& path) const { return server_->url(path); }

  std::string folder_;
  // Declared last and so destroyed first: its destructor ends the handlers and joins the server
  // thread while the rest of the fixture still exists.
  std::unique_ptr<LocalServer> server_;
};

TEST_F(DownloadTest, ProgressIsConsistentAndAllOfItComesBeforeTheCompletion) {
  const std::size_t size = 3u << 20;
  const std::string dest = folder_ + "/package.zip";
  Recorder rec;
  {
    // The inner scope destroys the client before the checks, so no handler can still add to the
    // recorder while its reports are examined.
    HttpClient client;
    client.download(url("/file/" + std::to_string(size)), dest, rec.progress(), rec.completion());
    ASSERT_TRUE(rec.waitForCompletion());
  }
  // The streamed message is evaluated only when the assertion fails, so the null error of a good
  // run is not dereferenced. The same pattern recurs below.
  ASSERT_EQ(rec.error(), nullptr) << rec.error()->description();
  EXPECT_EQ(rec.status(), 200);
  EXPECT_EQ(rec.location(), dest);
  EXPECT_EQ(testsupport::readFile(dest), payload().substr(0, size));
  // Exactly one entry: whatever file the transfer may have used on the way must not remain beside
  // the result.
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"package.zip"});

  auto reports = rec.reports();
  ASSERT_FALSE(reports.empty());
  // Running total of the reports. Each must continue where the previous one ended, so a skipped,
  // repeated or reordered report breaks the chain, and the sum must end at 3145728.
  std::int64_t previous = 0;
  for (const auto& r : reports) {
    EXPECT_FALSE(r.afterCompletion);
    EXPECT_GT(r.bytesWritten, 0);
    EXPECT_EQ(r.totalBytesWritten, previous + r.bytesWritten);
    EXPECT_EQ(r.totalBytesExpected, static_cast<std::int64_t>(size));
    // Progress and completion must share one thread, so handlers of one download cannot overlap
    // each other.
    EXPECT_EQ(r.thread, rec.completionThread());
    previous = r.totalBytesWritten;
  }
  EXPECT_EQ(previous, static_cast<std::int64_t>(size)) << "no final report with the full count";
  EXPECT_NE(rec.completionThread(), std::this_thread::get_id());
}

TEST_F(DownloadTest, ServerWithoutLengthGivesMinusOneAsExpectedTotal) {
  const std::size_t size = 1u << 20;
  Recorder rec;
  HttpClient client;
  client.download(url("/chunked/" + std::to_string(size)), folder_ + "/devices.xml", rec.progress(),
                  rec.completion());
  ASSERT_TRUE(rec.waitForCompletion());
  ASSERT_EQ(rec.error(), nullptr) << rec.error()->description();
  auto reports = rec.reports();
  ASSERT_FALSE(reports.empty());
  // -1 must appear in each report, also the last one, when the size is in fact known from the
  // bytes received.
  for (const auto& r : reports) EXPECT_EQ(r.totalBytesExpected, -1);
  EXPECT_EQ(reports.back().totalBytesWritten, static_cast<std::int64_t>(size));
}

TEST_F(DownloadTest, ProgressRateStaysBoundedForALargeFastDownload) {
  const std::string dest = folder_ + "/large.zip";
  Recorder rec;
  HttpClient client;
  const auto begin = std::chrono::steady_clock::now();
  client.download(url("/file/" + std::to_string(kLarge)), dest, rec.progress(), rec.completion());
  ASSERT_TRUE(rec.waitForCompletion(120s));
  // Measured from before the start until after the completion, so it is at least as long as the
  // transfer and can only loosen the limit below.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_EQ(rec.error(), nullptr) << rec.error()->description();
  EXPECT_EQ(fs::file_size(dest), kLarge);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 64 MiB strings on a mismatch.
  EXPECT_TRUE(testsupport::readFile(dest) == payload());
  // One report per 50 ms at most, plus the first and the final one.
  EXPECT_LE(rec.reports().size(), static_cast<std::size_t>(seconds * 20) + 2)
      << "in " << seconds << " s";
}

TEST_F(DownloadTest, TakenDestinationIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    bool existsBeforeStart;
  };
  for (const Case c :
       {Case{"taken before the start", true}, Case{"taken during the transfer", false}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = testsupport::makeTempDir("taken");
    const std::string dest = folder + "/package.zip";
    if (c.existsBeforeStart) testsupport::writeFile(dest, "theirs");
    Recorder rec;
    HttpClient client;
    // The first case meets the file at the start. In the second the destination is still free when
    // the download begins, and the /race handler creates it before answering.
    client.download(c.existsBeforeStart ? url("/file/5000") : url("/race?dest=" + dest), dest,
                    rec.progress(), rec.completion());
    ASSERT_TRUE(rec.waitForCompletion());
    ASSERT_NE(rec.error(), nullptr);
    EXPECT_EQ(rec.error()->domain(), NSURLErrorDomain);
    EXPECT_EQ(rec.error()->code(), NSURLErrorCannotMoveFile);
    // The outer error says that the move failed, the nested one says why. The lookup can give
    // null, so the pointer is checked before asError() is used.
    const Value* underlying = rec.error()->userInfo().get(NSUnderlyingErrorKey);
    ASSERT_TRUE(underlying && underlying->asError());
    EXPECT_EQ(underlying->asError()->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(underlying->asError()->code(), NSFileWriteFileExistsError);
    EXPECT_EQ(rec.location(), std::nullopt);
    // The old content proves that the existing file was neither overwritten nor deleted by the
    // cleanup after the failure.
    EXPECT_EQ(testsupport::readFile(dest), "theirs");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"package.zip"});
  }
}

TEST_F(DownloadTest, WithoutDestinationEachDownloadGetsAFreshTemporaryFile) {
  // The form of a random (version 4) UUID in upper case: the third group starts with 4 and the
  // fourth with 8, 9, A or B.
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  Recorder first, second;
  HttpClient client;
  // Both downloads run on one client, and their different sizes would reveal files that were
  // swapped. The handles are kept to compare destination() with the reported location.
  auto a = client.download(url("/file/1000"), std::nullopt, nullptr, first.completion());
  auto b = client.download(url("/file/2000"), std::nullopt, nullptr, second.completion());
  ASSERT_TRUE(first.waitForCompletion());
  ASSERT_TRUE(second.waitForCompletion());
  for (auto [rec, task, size] : {std::tuple{&first, a, 1000}, std::tuple{&second, b, 2000}}) {
    ASSERT_EQ(rec->error(), nullptr) << rec->error()->description();
    ASSERT_TRUE(rec->location());
    const fs::path path(*rec->location());
    EXPECT_EQ(path.parent_path(), fs::path(SearchPaths::temporaryDirectory()));
    EXPECT_TRUE(std::regex_match(path.filename().string(), uuid)) << path;
    EXPECT_EQ(task->destination(), path.string());
    EXPECT_EQ(testsupport::readFile(path), payload().substr(0, size));
  }
  EXPECT_NE(first.location(), second.location());
}

TEST_F(DownloadTest, ErrorStatusFailsAndKeepsNoFile) {
  // 300 and 304 are 3xx answers without a usable redirect: no package either.
  for (long status : {300L, 304L, 404L, 500L}) {
    SCOPED_TRACE(status);
    // The same path is used for each status, which works only because the check at the end of each
    // round finds the folder empty.
    const std::string dest = folder_ + "/package.zip";
    Recorder rec;
    HttpClient client;
    client.download(url("/status/" + std::to_string(status)), dest, rec.progress(),
                    rec.completion());
    ASSERT_TRUE(rec.waitForCompletion());
    ASSERT_NE(rec.error(), nullptr);
    EXPECT_EQ(rec.error()->domain(), NSURLErrorDomain);
    EXPECT_EQ(rec.error()->code(), NSURLErrorBadServerResponse);
    // The status is available twice: in the error's userInfo and as the completion's own argument.
    EXPECT_EQ(rec.error()->userInfo().integer(net::HTTPStatusCodeErrorKey), status);
    EXPECT_EQ(rec.status(), status);
    EXPECT_EQ(rec.location(), std::nullopt);
    EXPECT_TRUE(rec.reports().empty()) << "the error page was counted as package bytes";
    EXPECT_TRUE(folderEntries(folder_).empty());
  }
}

TEST_F(DownloadTest, FailuresReachTheCompletionAndLeaveNoPartialFile) {
  struct Case {
    const char* name;
    std::string url;
    std::string destination;
    long code;
  };
  const Case cases[] = {
      {"connection closed mid-body", url("/cut"), folder_ + "/p.zip",
       NSURLErrorNetworkConnectionLost},
      {"server falls silent", url("/silent"), folder_ + "/p.zip", NSURLErrorTimedOut},
      {"not a URL", "not a url", folder_ + "/p.zip", NSURLErrorBadURL},
      {"ftp URL", "ftp://127.0.0.1/p.zip", folder_ + "/p.zip", NSURLErrorUnsupportedURL},
      {"destination folder missing", url("/file/100"), folder_ + "/missing/p.zip",
       NSURLErrorCannotCreateFile},
  };
  // With an idle limit of one second, /silent fails by timeout long before its handler stops
  // waiting. The same client serves all cases, so a failure must not spoil the next download.
  HttpClient client(HttpClient::Options{.idleTimeoutSeconds = 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    client.download(c.url, c.destination, rec.progress(), rec.completion());
    ASSERT_TRUE(rec.waitForCompletion());
    ASSERT_NE(rec.error(), nullptr);
    EXPECT_EQ(rec.error()->domain(), NSURLErrorDomain);
    EXPECT_EQ(rec.error()->code(), c.code) << rec.error()->description();
    // The URL is reported exactly as it was passed in, even when it could not be parsed.
    EXPECT_EQ(rec.error()->userInfo().string(NSURLErrorFailingURLStringErrorKey), c.url);
    EXPECT_EQ(rec.location(), std::nullopt);
    // Also holds for errors that need no network, such as a malformed URL: the completion does not
    // run on the caller's thread.
    EXPECT_NE(rec.completionThread(), std::this_thread::get_id());
    // This also shows that the missing destination folder was not created along the way.
    EXPECT_TRUE(folderEntries(folder_).empty());
  }
}

TEST_F(DownloadTest, CancelEndsTheTransferPromptly) {
  Recorder rec;
  HttpClient client;
  auto task = client.download(url("/stall"), folder_ + "/p.zip", rec.progress(), rec.completion());
  // Cancelling only after the first report makes sure a running transfer is hit, not one that has
  // yet to connect.
  ASSERT_TRUE(rec.waitForProgress());
  const auto begin = std::chrono::steady_clock::now();
  task->cancel();
  ASSERT_TRUE(rec.waitForCompletion(5s));
  // The handler would stall far longer than 2 s, so a completion this early can only come from the
  // cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  ASSERT_NE(rec.error(), nullptr);
  EXPECT_EQ(rec.error()->code(), NSURLErrorCancelled);
  // The recorder wakes us from inside the handler; the task counts as finished once it returned.
  for (int i = 0; i < 200 && !task->isFinished(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(task->isFinished());
  EXPECT_TRUE(folderEntries(folder_).empty());
}

TEST_F(DownloadTest, DestroyingTheClientCancelsAndJoinsItsThreads) {
  Recorder rec;
  auto client = std::make_unique<HttpClient>();
  client->download(url("/stall"), folder_ + "/p.zip", rec.progress(), rec.completion());
  ASSERT_TRUE(rec.waitForProgress());
  // Safe to dereference: the handler sets the id under the same lock in which it adds the report
  // waited for above.
  const pid_t tid = *rec.progressThreadId();
  client.reset();
  // Checked without waiting, because the destructor itself must not return before the completion
  // has run.
  ASSERT_TRUE(rec.done()) << "the completion had not run when the client was gone";
  EXPECT_EQ(rec.error()->code(), NSURLErrorCancelled);
  // The kernel lets go of a joined thread's entry a moment after the join.
  const std::string entry = "/proc/self/task/" + std::to_string(tid);
  // At most 200 times 10 ms, so two seconds, before the thread counts as still alive.
  for (int i = 0; i < 200 && fs::exists(entry); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(entry)) << "the download thread outlived its client";
  EXPECT_EQ(rec.completions(), 1);
  EXPECT_TRUE(folderEntries(folder_).empty());
}

TEST_F(DownloadTest, DroppedHandleDoesNotStopTheDownload) {
  const std::string dest = folder_ + "/p.zip";
  Recorder rec;
  HttpClient client;
  // The returned handle is discarded at once, so the transfer must not depend on the caller
  // holding it. A null progress handler is allowed.
  client.download(url("/file/200000"), dest, nullptr, rec.completion());
  ASSERT_TRUE(rec.waitForCompletion());
  EXPECT_EQ(rec.error(), nullptr);
  EXPECT_EQ(fs::file_size(dest), 200000u);
}

}  // namespace

namespace {

// The digests of the first size bytes of the payload, computed apart from the download.
std::pair<std::string, std::string> payloadDigests(std::size_t size) {
  // With size 0 nothing is hashed and the results are the digests of empty input, which the
  // empty-body case expects.
  MD5Digest md5;
  SHA256Digest sha256;
  md5.update(payload().data(), size);
  sha256.update(payload().data(), size);
  return {MD5Digest::hexString(md5.finish()), SHA256Digest::hexString(sha256.finish())};
}

struct DigestOutcome {
  ErrorPtr error;
  DownloadDigests digests;
};

// Turns the asynchronous download into a blocking call. If nothing arrives within 30 s, the result
// is a null error without digests.
DigestOutcome downloadWithDigests(const std::string& url, const std::string& dest,
                                  net::DownloadOptions options) {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<DigestOutcome> outcome;
  // Declared after the locals the handler captures by reference, so the client is destroyed, and
  // its thread joined, while they still exist.
  HttpClient client;
  client.download(url, dest, options, nullptr,
                  [&](std::optional<std::string>, long, ErrorPtr error, DownloadDigests digests) {
                    std::lock_guard lock(mutex);
                    outcome = DigestOutcome{std::move(error), std::move(digests)};
                    changed.notify_all();
                  });
  // Declared after the client, so the mutex is released before the client's destructor runs. A
  // completion delivered during that destruction could otherwise never take the lock.
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 30s, [&] { return outcome.has_value(); });
  return outcome.value_or(DigestOutcome{});
}

}  // namespace

// The digests come from the buffers the task wrote, in one pass: they equal those of the bytes
// served (whatever the framing), exactly the ones asked for, and none when the body failed.
TEST_F(DownloadTest, DigestsAreTakenFromTheBodyAsItArrives) {
  // More chunks than circulate between the transfer and the hashing thread.
  const std::size_t size = (21u << 20) + 123;
  const auto [md5, sha256] = payloadDigests(size);
  const auto [emptyMD5, emptySHA256] = payloadDigests(0);
  struct Case {
    const char* what;
    std::string path;
    bool computeMD5, computeSHA256;
    std::optional<std::string> md5, sha256;
  } cases[] = {
      {"both, with a length", "/file/" + std::to_string(size), true, true, md5, sha256},
      {"both, chunked", "/chunked/" + std::to_string(size), true, true, md5, sha256},
      {"MD5 only", "/file/" + std::to_string(size), true, false, md5, std::nullopt},
      {"SHA-256 only", "/file/" + std::to_string(size), false, true, std::nullopt, sha256},
      {"none asked", "/file/" + std::to_string(size), false, false, std::nullopt, std::nullopt},
      {"empty body", "/empty", true, true, emptyMD5, emptySHA256},
      {"body cut short", "/cut", true, true, std::nullopt, std::nullopt},
      {"error page", "/status/404", true, true, std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dest = folder_ + "/p" + std::to_string(n++) + ".zip";
    net::DownloadOptions options;
    options.computeMD5 = c.computeMD5;
    options.computeSHA256 = c.computeSHA256;
    auto outcome = downloadWithDigests(url(c.path), dest, options);
    EXPECT_EQ(outcome.error == nullptr, c.md5 || c.sha256 || !(c.computeMD5 || c.computeSHA256))
        << c.what;
    EXPECT_EQ(outcome.digests.md5, c.md5) << c.what;
    EXPECT_EQ(outcome.digests.sha256, c.sha256) << c.what;
  }
}
