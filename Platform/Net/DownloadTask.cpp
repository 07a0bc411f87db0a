#include "Platform/Net/DownloadTask.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>

#include "Platform/Foundation/Log.h"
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

// Receives the body of one try on the task's thread: checks the status (and, for a resumed
// body, the range) before the first byte is stored, writes it into the file and reports
// progress at a bounded rate. Counts are of the whole body, the part kept from earlier tries
// included.
class BodyReceiver {
 public:
  BodyReceiver(detail::CurlTransfer& transfer, detail::DownloadFile& file,
               std::unique_ptr<detail::BodyDigests>& digests, const DownloadOptions& options,
               const DownloadTask::ProgressHandler& progress, const std::atomic<bool>& cancelled,
               std::int64_t offset)
      : transfer_(transfer),
        file_(file),
        digests_(digests),
        options_(options),
        progress_(progress),
        cancelled_(cancelled),
        expectedBytes_(options.expectedBytes),
        limit_(options.expectedBytes >= 0 ? options.expectedBytes : options.maximumBytes),
        offset_(offset),
        received_(offset),
        reported_(offset) {}

  static size_t write(char* data, size_t size, size_t count, void* self) {
    return static_cast<BodyReceiver*>(self)->receive(data, size * count) ? size * count : 0;
  }

  bool refusedStatus() const { return refusedStatus_; }
  // The server refused the range (416) or answered another one: start again from byte 0.
  bool rangeRefused() const { return rangeRefused_; }
  bool restarted() const { return restarted_; }
  // The body of this try is being stored.
  bool accepted() const { return accepted_; }
  std::int64_t received() const { return received_; }
  // The validator of the answer the body came from ("" when it had none).
  const std::string& validator() const { return validator_; }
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
  // The first byte of a try: is this body the one to store, and where does it go?
  bool begin() {
    const long status = transfer_.responseStatus();
    if (status == 416 && offset_ > 0) {
      rangeRefused_ = true;
      return false;
    }
    // An error page is not the package: stop before storing any of it.
    if (!isSuccessStatus(status)) {
      refusedStatus_ = true;
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(transfer_.handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::int64_t start = 0;
    std::int64_t total = -1;
    if (status == 206) {
      auto range = contentRange();
      if (!range || range->first != offset_) {
        rangeRefused_ = true;
        return false;
      }
      start = range->first;
      total = range->second;
    } else if (offset_ > 0) {
      // The whole body again: the file changed since, or the server does not do ranges.
      restart();
    }
    expected_ = total >= 0 ? total : length >= 0 ? start + length : -1;
    // A length that cannot be right fails before any of the body is stored.
    if (expected_ >= 0 && expectedBytes_ >= 0 && expected_ != expectedBytes_) {
      announcedWrongly_ = true;
      return false;
    }
    if (expected_ >= 0 && limit_ >= 0 && expected_ > limit_) {
      tooLong_ = true;
      return false;
    }
    validator_ = answerValidator();
    if (options_.partialPath && !validator_.empty()) {
      detail::PartialRecord{transfer_.url, validator_, options_.partialIdentity}.write(
          *options_.partialPath);
    } else if (options_.partialPath) {
      detail::PartialRecord::remove(*options_.partialPath);
    }
    return true;
  }

  void restart() {
    restarted_ = true;
    file_.restart();
    digests_ = std::make_unique<detail::BodyDigests>(options_);
    file_.setDigests(digests_.get());
    offset_ = received_ = reported_ = 0;
  }

  // "bytes START-END/TOTAL" (TOTAL may be "*", given as -1).
  std::optional<std::pair<std::int64_t, std::int64_t>> contentRange() const {
    curl_header* header = nullptr;
    if (curl_easy_header(transfer_.handle.get(), "Content-Range", 0, CURLH_HEADER, -1, &header) !=
        CURLHE_OK)
      return std::nullopt;
    long long first = -1, last = -1, total = -1;
    char star = 0;
    if (std::sscanf(header->value, "bytes %lld-%lld/%lld", &first, &last, &total) == 3)
      return std::pair<std::int64_t, std::int64_t>(first, total);
    if (std::sscanf(header->value, "bytes %lld-%lld/%c", &first, &last, &star) == 3 && star == '*')
      return std::pair<std::int64_t, std::int64_t>(first, -1);
    return std::nullopt;
  }

  // A strong ETag, else Last-Modified: what If-Range may name.
  std::string answerValidator() const {
    curl_header* header = nullptr;
    if (curl_easy_header(transfer_.handle.get(), "ETag", 0, CURLH_HEADER, -1, &header) ==
            CURLHE_OK &&
        header->value[0] == '"')
      return header->value;
    if (curl_easy_header(transfer_.handle.get(), "Last-Modified", 0, CURLH_HEADER, -1, &header) ==
        CURLHE_OK)
      return header->value;
    return {};
  }

  bool receive(const char* data, size_t size) {
    if (cancelled_.load()) return false;
    if (!started_) {
      started_ = true;
      if (!begin()) return false;
      accepted_ = true;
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
  std::unique_ptr<detail::BodyDigests>& digests_;
  const DownloadOptions& options_;
  const DownloadTask::ProgressHandler& progress_;
  const std::atomic<bool>& cancelled_;
  const std::int64_t expectedBytes_;
  const std::int64_t limit_;  // the most the body may hold, -1 for no limit
  std::int64_t offset_;       // where this try's body starts
  bool started_ = false;
  bool accepted_ = false;
  bool refusedStatus_ = false;
  bool rangeRefused_ = false;
  bool restarted_ = false;
  bool tooLong_ = false;
  bool announcedWrongly_ = false;
  std::string validator_;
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
  wake_.notify_all();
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

std::string partialRecordPath(const std::string& partialPath) {
  return partialPath + ".meta";
}

std::optional<std::string> partialIdentity(const std::string& partialPath) {
  auto record = detail::PartialRecord::read(partialPath);
  return record ? std::optional(record->identity) : std::nullopt;
}

DownloadTask::Outcome DownloadTask::transfer() {
  if (auto error = detail::checkRequestURL(url_)) return {std::nullopt, 0, error};
  ErrorPtr fileError;
  const auto& partialPath = options_.partialPath;
  auto file = partialPath
                  ? detail::DownloadFile::openPartial(destination_, *partialPath, url_, &fileError)
                  : detail::DownloadFile::create(destination_, url_, &fileError);
  if (!file) return {std::nullopt, 0, fileError};
  // Whatever ends the download without success and without a reason to try later removes the
  // kept body together with its record.
  auto discard = [&] {
    if (partialPath) detail::PartialRecord::remove(*partialPath);
  };

  // The digests are taken from the very chunks the file is written from, on a thread beside.
  auto digests = std::make_unique<detail::BodyDigests>(options_);
  file->setDigests(digests.get());
  if (partialPath) file->setObserver(options_.observer.get());

  const std::int64_t limit =
      options_.expectedBytes >= 0 ? options_.expectedBytes : options_.maximumBytes;
  std::int64_t offset = 0;
  std::string validator;
  if (partialPath) {
    auto record = detail::PartialRecord::read(*partialPath);
    const std::int64_t kept = file->size();
    if (record && record->url == url_ && record->identity == options_.partialIdentity &&
        !record->validator.empty() && kept > 0 && (limit < 0 || kept < limit) &&
        file->digestExisting()) {
      offset = kept;
      validator = record->validator;
      NPLogInfo("%s resuming %@ after %@ bytes kept in %@", NP_FUNCTION, url_,
                std::to_string(offset), *partialPath);
    } else {
      if (kept > 0 || record)
        NPLogInfo("%s the kept %@ bytes of %@ are not this body; starting again", NP_FUNCTION,
                  std::to_string(kept), *partialPath);
      digests = std::make_unique<detail::BodyDigests>(options_);
      file->setDigests(digests.get());
      file->restart();
      detail::PartialRecord::remove(*partialPath);
    }
  }

  const int attempts = options_.retry ? std::max(1, options_.retry->attempts) : 1;
  for (int attempt = 1;; ++attempt) {
    detail::CurlTransfer transfer(url_);
    BodyReceiver receiver(transfer, *file, digests, options_, progress_, cancelled_, offset);
    CURL* easy = transfer.handle.get();
    if (offset > 0) {
      transfer.addHeader("Range", "bytes=" + std::to_string(offset) + "-");
      transfer.addHeader("If-Range", validator);
    } else if (limit >= 0) {
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BodyReceiver::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // An idle limit, not a limit on the whole transfer: less than one byte per second for the
    // idle time ends it, however long a healthy download takes.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idleTimeoutSeconds_);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleTimeoutSeconds_);

    std::optional<CURLcode> result;
    if (auto code = perform(easy)) result = static_cast<CURLcode>(*code);
    const long status = transfer.responseStatus();
    // A later try (or run) continues from what the file holds; without a validator it cannot.
    // A body this try accepted carries its own validator; otherwise the file is as it was.
    auto keepForLater = [&] {
      if (receiver.accepted()) validator = receiver.validator();
      if (!validator.empty() && file->flushPending()) {
        offset = file->size();
        return true;
      }
      digests = std::make_unique<detail::BodyDigests>(options_);
      file->setDigests(digests.get());
      file->restart();
      offset = 0;
      validator.clear();
      discard();
      return false;
    };
    // Waits before the next try; false when the download is to end with this try's outcome.
    auto retryAfterWait = [&](const std::optional<std::string>& retryAfterHeader,
                              const std::string& what) {
      if (attempt >= attempts || cancelled_.load()) return false;
      std::optional<double> retryAfter;
      if (retryAfterHeader) retryAfter = retryAfterSeconds(*retryAfterHeader);
      const auto wait = retryDelay(*options_.retry, attempt, retryAfter);
      NPLogWarn("%s %@ failed: %@ (try %@ of %@); trying again in %@ s", NP_FUNCTION, url_, what,
                std::to_string(attempt), std::to_string(attempts),
                foundation::format("%.3f", wait.count()));
      std::unique_lock lock(wakeMutex_);
      wake_.wait_for(lock, wait, [this] { return cancelled_.load(); });
      return !cancelled_.load();
    };

    if (cancelled_.load()) {
      if (partialPath && keepForLater()) file->keep();
      return {std::nullopt, status, detail::makeURLError(NSURLErrorCancelled, url_)};
    }
    if (!result) {
      discard();
      return {std::nullopt, status, detail::makeURLError(NSURLErrorUnknown, url_)};
    }
    if (receiver.rangeRefused()) {
      // The kept part is of no use: the next try asks for the whole body, at once.
      digests = std::make_unique<detail::BodyDigests>(options_);
      file->setDigests(digests.get());
      file->restart();
      offset = 0;
      validator.clear();
      discard();
      if (attempt < attempts) continue;
      return {std::nullopt, status, badStatusError(url_, status)};
    }
    if (receiver.refusedStatus() || (*result == CURLE_OK && !isSuccessStatus(status))) {
      if (isTransientStatus(status)) {
        if (retryAfterWait(transfer.responseHeader("Retry-After"),
                           "HTTP status " + std::to_string(status)))
          continue;
        if (partialPath && !validator.empty()) file->keep();
      } else {
        discard();
      }
      return {std::nullopt, status, badStatusError(url_, status)};
    }
    if (auto error = receiver.lengthError(url_)) {
      discard();
      return {std::nullopt, status, error};
    }
    if (*result == CURLE_FILESIZE_EXCEEDED) {
      discard();
      curl_off_t announced = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      return {std::nullopt, status,
              detail::makeURLError(
                  NSURLErrorDataLengthExceedsMaximum, url_,
                  "The server announced " + std::to_string(announced) + " bytes; " +
                      (options_.expectedBytes >= 0
                           ? "the package was published with " + std::to_string(limit) + "."
                           : "at most " + std::to_string(limit) + " are allowed."))};
    }
    if (*result == CURLE_WRITE_ERROR && file->hasWriteError()) {
      discard();
      // finish() reports the file's own failure, with the system's reason.
      return {std::nullopt, status, file->finish()};
    }
    if (*result != CURLE_OK) {
      ErrorPtr error = transfer.errorFor(*result);
      if (isTransientError(*error)) {
        const bool kept = keepForLater();
        if (retryAfterWait(std::nullopt, error->description())) continue;
        if (kept) file->keep();
      } else if (partialPath && (error->code() == NSURLErrorCannotConnectToHost ||
                                 error->code() == NSURLErrorNotConnectedToInternet ||
                                 error->code() == NSURLErrorCannotFindHost)) {
        // The network, not the body, failed: the next run continues it.
        if (keepForLater()) file->keep();
      } else {
        discard();
      }
      return {std::nullopt, status, error};
    }
    if (auto error = receiver.shortBodyError(url_)) {
      discard();
      return {std::nullopt, status, error};
    }
    receiver.reportRemainder();
    if (auto error = file->finish()) {
      discard();
      return {std::nullopt, status, error};
    }
    discard();  // the record of a body that is now the destination
    return {destination_, status, nullptr, digests->finish()};
  }
}

std::optional<int> DownloadTask::perform(void* handle) {
  CURL* easy = static_cast<CURL*>(handle);
  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, easy);
  {
    std::lock_guard lock(wakeMutex_);
    multi_ = multi;
  }
  std::optional<int> result;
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
  return result;
}

}  // namespace net
