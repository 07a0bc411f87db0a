// One download of a URL into a file, on a thread of its own.
//
// The task is made and started by HttpClient::download(). Its thread fetches the body with a
// GET, streams it into a hidden file beside the destination (never holding the body in memory)
// and, when the whole body has arrived with a status from 200 to 299, moves that file to the
// destination. Then it calls the completion handler, exactly once, and ends.
//
// Digests: with DownloadOptions the task hashes every chunk of the body it writes (MD5, SHA-256
// or both, in the same pass, on a thread beside the transfer), so a caller verifying the package
// never reads the file a second time. The hex digests come with the completion, present only on
// success.
//
// Callbacks: both handlers are called on the task's own thread, never on the caller's and never
// from inside download(). Progress reports come at most every 50 ms while data arrives, plus one
// final report with the full count, all before the completion. Callers that work on the main
// thread re-post them there (the update engine does).
//
// Outcomes passed to the completion handler (location, statusCode, error):
//   success                     (destination, status, null)
//   status outside 200...299    (absent, status, NSURLErrorBadServerResponse with the status
//                                under HTTPStatusCodeErrorKey); the body is not kept
//   item at the destination     (absent, status or 0, NSURLErrorCannotMoveFile with an
//                                underlying NSCocoaErrorDomain 516); the item is left untouched
//   transport failure           (absent, status or 0, the NSURLErrorDomain code of the failure)
//   no data for the idle time   (absent, status or 0, NSURLErrorTimedOut)
//   body beyond its limit       (absent, status, NSURLErrorDataLengthExceedsMaximum), as soon
//                                as the announced length or the bytes received pass it
//   length not as published     (absent, status, NSURLErrorBadServerResponse): an announced
//                                length that differs, or a body that ends short of it
//   cancelled                   (absent, status or 0, NSURLErrorCancelled)
// On every failure the partial file is removed, except a resumable one (below).
//
// Retries (DownloadOptions::retry): a transient failure (5xx, 429, a lost connection, a
// time-out; see Retry.h) is tried again after a jittered wait, each try continuing where the
// body broke off when the server allows it. The outcome is that of the last try.
//
// Resuming (DownloadOptions::partialPath): the body is kept in partialPath while it arrives,
// with "<partialPath>.meta" beside it naming the URL, the server's validator (its ETag, else its
// Last-Modified) and the caller's partialIdentity. A later try, in this task or in a later run
// given the same path, asks "Range: bytes=N-" with "If-Range: <validator>" and appends on 206;
// on 200 (the file changed, or the server ignores ranges) it starts again from byte 0, and on
// 416 it starts again at once. A kept body whose record names another URL or identity, that has
// no validator, or that is not shorter than its published length (or the ceiling) is discarded
// before the first request. A partial file is never trusted: the digests are of the whole body,
// the kept part read once to continue them. It stays on disk after a failure that a later try
// may get past (the transport failures and transient statuses above, a cancel); any other
// failure removes it and its record, and success moves it to the destination.
//
// Ownership: the client that started the task keeps it until it has finished, so a caller may
// drop its handle at once. Destroying the task (or its client) cancels it and waits for its
// thread; do not do either from inside its own handlers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/Retry.h"

namespace net {

// User-information key of NSURLErrorBadServerResponse: the HTTP status (integer).
inline constexpr const char* HTTPStatusCodeErrorKey = "HTTPStatusCode";

// Told, on the download's thread, how far the body stands in its file while it arrives: for a
// reader that follows the file (an unpacking that begins before the body is whole). Only a
// resumable download (DownloadOptions::partialPath) tells it; the file is that path.
class BodyObserver {
 public:
  virtual ~BodyObserver() = default;
  // The file holds the body's first bytes bytes, each there to be read.
  virtual void bodyWritten(std::int64_t bytes) = 0;
  // The file was emptied: the body begins again from its first byte.
  virtual void bodyRestarted() = 0;
};

// What a download digests while its body arrives, and the lengths its body may have.
struct DownloadOptions {
  bool computeMD5 = false;
  bool computeSHA256 = false;
  // The body's length as the caller knows it, or -1: an announced length that differs, a body
  // that grows beyond it or ends short of it fails the download
  // (NSURLErrorDataLengthExceedsMaximum when longer, NSURLErrorBadServerResponse otherwise).
  std::int64_t expectedBytes = -1;
  // Without an expected length: the most a body may hold, or -1 for no limit. Longer bodies,
  // or an announced length above it, end with NSURLErrorDataLengthExceedsMaximum.
  std::int64_t maximumBytes = -1;
  // Resuming and retrying: see the class comment. Absent: a fresh hidden file, one try.
  std::optional<std::string> partialPath;
  std::string partialIdentity;
  std::optional<RetryPolicy> retry;
  // Follows the body in partialPath as it is written (see BodyObserver); must not block long.
  std::shared_ptr<BodyObserver> observer;
};

// "<partialPath>.meta": what a kept partial body belongs to.
std::string partialRecordPath(const std::string& partialPath);
// The identity a kept partial body was recorded with, when a record exists.
std::optional<std::string> partialIdentity(const std::string& partialPath);

// Digests of the stored body as lower-case hexadecimal text (32 digits for MD5, 64 for SHA-256);
// each is present exactly when it was asked for and the download succeeded.
struct DownloadDigests {
  std::optional<std::string> md5;
  std::optional<std::string> sha256;
};

class DownloadTask {
 public:
  // Byte counts of the body: bytes since the previous report, bytes so far, and the length the
  // server announced or -1 when it gave none.
  using ProgressHandler = std::function<void(
      std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpected)>;
  using CompletionHandler = std::function<void(std::optional<std::string> location, long statusCode,
                                               foundation::ErrorPtr error)>;
  // The completion of a download made with DownloadOptions: the outcome and the digests.
  using DigestCompletionHandler =
      std::function<void(std::optional<std::string> location, long statusCode,
                         foundation::ErrorPtr error, DownloadDigests digests)>;

  ~DownloadTask();
  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  const std::string& url() const { return url_; }
  // Where the file goes: the given destination or the generated temporary path.
  const std::string& destination() const { return destination_; }
  // Stops the transfer soon (within one wake-up of its thread); the completion then reports
  // NSURLErrorCancelled unless the download had already ended. Any thread.
  void cancel();
  // True once the completion handler has returned.
  bool isFinished() const { return finished_.load(); }

 private:
  friend class HttpClient;
  struct Outcome;

  DownloadTask(std::string url, std::string destination, long idleTimeoutSeconds,
               DownloadOptions options, ProgressHandler progress,
               DigestCompletionHandler completion);
  void start();
  void join();
  void run();
  Outcome transfer();
  // Runs one transfer of the easy handle to its end (or the cancel); its result, if it ended.
  std::optional<int> perform(void* easy);

  const std::string url_;
  const std::string destination_;
  const long idleTimeoutSeconds_;
  const DownloadOptions options_;
  ProgressHandler progress_;
  DigestCompletionHandler completion_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;  // ends a wait between tries early on cancel()
  void* multi_ = nullptr;         // the transfer's CURLM while it runs, guarded by wakeMutex_
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace net
