#include "Platform/Net/DownloadTask.h"

#include <pthread.h>

#include <chrono>

#include "Platform/Net/BodyDigests.h"
#include "Platform/Net/CurlTransfer.h"
#include "Platform/Net/DownloadFile.h"
#include "Platform/Net/TransportError.h"

namespace net {

using namespace foundation;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// libcurl's largest receive buffer: fewer, larger writes on fast links.
constexpr long kReceiveBufferSize = 512 * 1024;
// Upper bound of one wait for socket activity; cancel() wakes the wait earlier.
constexpr int kPollMilliseconds = 1000;

bool isSuccessStatus(long status) {
  return status >= 200 && status <= 299;
}

// Receives the body on the task's thread: checks the status before the first byte is stored,
// writes it into the file and reports progress at a bounded rate.
class BodyReceiver {
 public:
  BodyReceiver(detail::CurlTransfer& transfer, detail::DownloadFile& file,
               const DownloadOptions& options, const DownloadTask::ProgressHandler& progress,
               const std::atomic<bool>& cancelled)
      : transfer_(transfer),
        file_(file),
        progress_(progress),
        cancelled_(cancelled),
        expectedBytes_(options.expectedBytes),
        limit_(options.expectedBytes >= 0 ? options.expectedBytes : options.maximumBytes) {}

  static size_t write(char* data, size_t size, size_t count, void* self) {
    return static_cast<BodyReceiver*>(self)->receive(data, size * count) ? size * count : 0;
  }

  bool refusedStatus() const { return refusedStatus_; }
  // The most the body may hold: its published length, else the ceiling; -1 for no limit.
  std::int64_t limit() const { return limit_; }
  // Why the body's length is not the one it may have, or null.
  ErrorPtr lengthError(const std::string& url) const {
    if (tooLong_) {
      return detail::makeURLError(
          NSURLErrorDataLengthExceedsMaximum, url,
          "The body is longer than " + std::to_string(limit_) + " bytes" +
              (expectedBytes_ >= 0 ? ", the length it was published with." : "."));
    }
    if (announcedWrongly_) {
      return detail::makeURLError(NSURLErrorBadServerResponse, url,
                                  "The server announced " + std::to_string(expected_) +
                                      " bytes; the package was published with " +
                                      std::to_string(expectedBytes_) + ".");
    }
    return nullptr;
  }
  // Once the body is complete: null when it has the length it was published with.
  ErrorPtr shortBodyError(const std::string& url) const {
    if (expectedBytes_ < 0 || received_ == expectedBytes_) return nullptr;
    return detail::makeURLError(NSURLErrorBadServerResponse, url,
                                "The body ended after " + std::to_string(received_) +
                                    " bytes; the package was published with " +
                                    std::to_string(expectedBytes_) + ".");
  }

  // The last report, when the periodic ones have not yet covered every byte.
  void reportRemainder() {
    if (received_ > reported_) report();
  }

 private:
  bool receive(const char* data, size_t size) {
    if (cancelled_.load()) return false;
    if (!started_) {
      started_ = true;
      // An error page is not the package: stop before storing any of it.
      if (!isSuccessStatus(transfer_.responseStatus())) {
        refusedStatus_ = true;
        return false;
      }
      curl_off_t length = -1;
      curl_easy_getinfo(transfer_.handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      expected_ = length >= 0 ? length : -1;
      // A length that cannot be right fails before any of the body is stored.
      if (expected_ >= 0 && expectedBytes_ >= 0 && expected_ != expectedBytes_) {
        announcedWrongly_ = true;
        return false;
      }
      if (expected_ >= 0 && limit_ >= 0 && expected_ > limit_) {
        tooLong_ = true;
        return false;
      }
    }
    if (limit_ >= 0 && static_cast<std::int64_t>(size) > limit_ - received_) {
      tooLong_ = true;
      return false;
    }
    if (!file_.append(data, size)) return false;
    received_ += static_cast<std::int64_t>(size);
    auto now = Clock::now();
    if (now - lastReport_ >= kProgressInterval) {
      lastReport_ = now;
      report();
    }
    return true;
  }

  void report() {
    if (progress_) progress_(received_ - reported_, received_, expected_);
    reported_ = received_;
  }

  detail::CurlTransfer& transfer_;
  detail::DownloadFile& file_;
  const DownloadTask::ProgressHandler& progress_;
  const std::atomic<bool>& cancelled_;
  const std::int64_t expectedBytes_;
  const std::int64_t limit_;  // the most the body may hold, -1 for no limit
  bool started_ = false;
  bool refusedStatus_ = false;
  bool tooLong_ = false;
  bool announcedWrongly_ = false;
  std::int64_t expected_ = -1;
  std::int64_t received_ = 0;
  std::int64_t reported_ = 0;
  Clock::time_point lastReport_{};
};

ErrorPtr badStatusError(const std::string& url, long status) {
  auto base =
      detail::makeURLError(NSURLErrorBadServerResponse, url,
                           "The server answered with HTTP status " + std::to_string(status) + ".");
  Dictionary info = base->userInfo();
  info.set(HTTPStatusCodeErrorKey, status);
  return Error::make(NSURLErrorDomain, NSURLErrorBadServerResponse, std::move(info));
}

}  // namespace

struct DownloadTask::Outcome {
  Outcome(std::optional<std::string> location, long status, ErrorPtr error,
          DownloadDigests digests = {})
      : location(std::move(location)),
        status(status),
        error(std::move(error)),
        digests(std::move(digests)) {}

  std::optional<std::string> location;
  long status = 0;
  ErrorPtr error;
  DownloadDigests digests;
};

DownloadTask::DownloadTask(std::string url, std::string destination, long idleTimeoutSeconds,
                           DownloadOptions options, ProgressHandler progress,
                           DigestCompletionHandler completion)
    : url_(std::move(url)),
      destination_(std::move(destination)),
      idleTimeoutSeconds_(idleTimeoutSeconds),
      options_(options),
      progress_(std::move(progress)),
      completion_(std::move(completion)) {}

DownloadTask::~DownloadTask() {
  cancel();
  join();
}

void DownloadTask::start() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "corvane-dl");
    run();
  });
}

void DownloadTask::join() {
  if (thread_.joinable()) thread_.join();
}

void DownloadTask::cancel() {
  std::lock_guard lock(wakeMutex_);
  cancelled_ = true;
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void DownloadTask::run() {
  Outcome outcome = transfer();
  if (completion_)
    completion_(std::move(outcome.location), outcome.status, outcome.error,
                std::move(outcome.digests));
  // The handlers may hold what their owner holds; let go of them once they are done.
  progress_ = nullptr;
  completion_ = nullptr;
  finished_ = true;
}

DownloadTask::Outcome DownloadTask::transfer() {
  if (auto error = detail::checkRequestURL(url_)) return {std::nullopt, 0, error};
  ErrorPtr fileError;
  auto file = detail::DownloadFile::create(destination_, url_, &fileError);
  if (!file) return {std::nullopt, 0, fileError};

  // The digests are taken from the very chunks the file is written from, on a thread beside.
  detail::BodyDigests digests(options_);
  file->setDigests(&digests);
  detail::CurlTransfer transfer(url_);
  BodyReceiver receiver(transfer, *file, options_, progress_, cancelled_);
  CURL* easy = transfer.handle.get();
  if (receiver.limit() >= 0)
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(receiver.limit()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BodyReceiver::write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  // An idle limit, not a limit on the whole transfer: less than one byte per second for the
  // idle time ends it, however long a healthy download takes.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idleTimeoutSeconds_);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleTimeoutSeconds_);

  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, easy);
  {
    std::lock_guard lock(wakeMutex_);
    multi_ = multi;
  }
  std::optional<CURLcode> result;
  int running = 1;
  while (running && !cancelled_.load()) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running) curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  {
    std::lock_guard lock(wakeMutex_);
    multi_ = nullptr;
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);

  const long status = transfer.responseStatus();
  if (cancelled_.load()) {
    return {std::nullopt, status, detail::makeURLError(NSURLErrorCancelled, url_)};
  }
  if (!result) return {std::nullopt, status, detail::makeURLError(NSURLErrorUnknown, url_)};
  if (receiver.refusedStatus() || (*result == CURLE_OK && !isSuccessStatus(status))) {
    return {std::nullopt, status, badStatusError(url_, status)};
  }
  if (auto error = receiver.lengthError(url_)) return {std::nullopt, status, error};
  if (*result == CURLE_FILESIZE_EXCEEDED) {
    return {std::nullopt, status,
            detail::makeURLError(NSURLErrorDataLengthExceedsMaximum, url_,
                                 "The server announced a body longer than allowed.")};
  }
  if (*result == CURLE_WRITE_ERROR && file->hasWriteError()) {
    // finish() reports the file's own failure, with the system's reason.
    return {std::nullopt, status, file->finish()};
  }
  if (*result != CURLE_OK) return {std::nullopt, status, transfer.errorFor(*result)};
  if (auto error = receiver.shortBodyError(url_)) return {std::nullopt, status, error};
  receiver.reportRemainder();
  if (auto error = file->finish()) return {std::nullopt, status, error};
  return {destination_, status, nullptr, digests.finish()};
}

}  // namespace net
