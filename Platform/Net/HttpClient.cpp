#include "Platform/Net/HttpClient.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/CurlTransfer.h"
#include "Platform/Net/TransportError.h"

namespace net {

using foundation::NSURLErrorDataLengthExceedsMaximum;

namespace {

// The body in memory, up to its limit: one byte more ends the transfer.
struct BoundedBody {
  foundation::Data* bytes;
  std::size_t limit;
  bool exceeded = false;
};

size_t appendToBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<BoundedBody*>(target);
  const std::size_t n = size * count;
  // The body never outgrows the limit, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, 2 more are stored and 3 are refused whole.
  if (n > body->limit - body->bytes->size()) {
    body->exceeded = true;
    // A count other than n makes libcurl end the transfer with CURLE_WRITE_ERROR; the exceeded
    // flag tells the caller why.
    return 0;
  }
  body->bytes->insert(body->bytes->end(), data, data + n);
  return n;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(options) {}

HttpClient::~HttpClient() {
  // The list is taken out under the lock but joined without it, since a join lasts until the
  // task's completion handler has returned.
  std::vector<std::shared_ptr<DownloadTask>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  // Cancelling every task before the first join lets them wind down side by side.
  for (auto& task : tasks) task->cancel();
  for (auto& task : tasks) task->join();
}

void HttpClient::setAdditionalCertificateAuthorities(std::optional<std::string> pemFile) {
  detail::setAdditionalCertificateAuthorities(std::move(pemFile));
}

HttpResponse HttpClient::sendSynchronousRequest(const std::string& url, double timeoutSeconds,
                                                std::size_t maximumBodyBytes) {
  RequestOptions options;
  options.timeoutSeconds = timeoutSeconds;
  options.maximumBodyBytes = maximumBodyBytes;
  return sendRequest(url, options);
}

HttpResponse HttpClient::sendRequest(const std::string& url, const RequestOptions& options) {
  const int attempts = options.retry ? std::max(1, options.retry->attempts) : 1;
  for (int attempt = 1;; ++attempt) {
    HttpResponse response = sendOnce(url, options);
    response.attempts = attempt;
    const bool transient =
        response.error ? isTransientError(*response.error) : isTransientStatus(response.statusCode);
    if (!transient || attempt >= attempts) return response;
    std::optional<double> retryAfter;
    if (auto value = response.header("Retry-After")) retryAfter = retryAfterSeconds(*value);
    const auto wait = retryDelay(*options.retry, attempt, retryAfter);
    NPLogWarn("%s %@ answered %@ (try %@ of %@); trying again in %@ s", NP_FUNCTION, url,
              response.error ? response.error->description()
                             : "HTTP status " + std::to_string(response.statusCode),
              std::to_string(attempt), std::to_string(attempts),
              foundation::format("%.3f", wait.count()));
    std::this_thread::sleep_for(wait);
  }
}

HttpResponse HttpClient::sendOnce(const std::string& url, const RequestOptions& options) {
  HttpResponse response;
  const std::size_t maximumBodyBytes = options.maximumBodyBytes;
  if ((response.error = detail::checkRequestURL(url))) return response;
  detail::CurlTransfer transfer(url);
  CURL* easy = transfer.handle.get();
  for (const auto& [name, value] : options.headers) transfer.addHeader(name, value);
  if (options.acceptEncoding) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  auto timeout = static_cast<long>(std::ceil(std::max(options.timeoutSeconds, 0.001) * 1000));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  BoundedBody body{&response.body, maximumBodyBytes};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (maximumBodyBytes < static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
    // An announced length above the limit ends the exchange before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBodyBytes));
  }
  CURLcode result = curl_easy_perform(easy);
  response.statusCode = transfer.responseStatus();
  response.headers = transfer.responseHeaders();
  if (body.exceeded || result == CURLE_FILESIZE_EXCEEDED) {
    response.body.clear();
    response.body.shrink_to_fit();
    response.error = detail::makeURLError(
        NSURLErrorDataLengthExceedsMaximum, url,
        "The body is larger than " + std::to_string(maximumBodyBytes) + " bytes.");
  } else if (result != CURLE_OK) {
    response.error = transfer.errorFor(result);
  }
  return response;
}

std::shared_ptr<DownloadTask> HttpClient::download(const std::string& url,
                                                   std::optional<std::string> destination,
                                                   DownloadTask::ProgressHandler progress,
                                                   DownloadTask::CompletionHandler completion) {
  DownloadTask::DigestCompletionHandler plain;
  // An empty handler must stay empty: wrapped in a lambda it would pass the task's check and throw
  // when called.
  if (completion) {
    plain = [completion = std::move(completion)](std::optional<std::string> location, long status,
                                                 foundation::ErrorPtr error, DownloadDigests) {
      completion(std::move(location), status, std::move(error));
    };
  }
  return download(url, std::move(destination), DownloadOptions{}, std::move(progress),
                  std::move(plain));
}

std::shared_ptr<DownloadTask> HttpClient::download(
    const std::string& url, std::optional<std::string> destination, DownloadOptions options,
    DownloadTask::ProgressHandler progress, DownloadTask::DigestCompletionHandler completion) {
  std::string path = destination
                         ? *destination
                         : (std::filesystem::path(foundation::SearchPaths::temporaryDirectory()) /
                            foundation::makeUUIDString())
                               .string();
  std::shared_ptr<DownloadTask> task(new DownloadTask(url, std::move(path),
                                                      options_.idleTimeoutSeconds, options,
                                                      std::move(progress), std::move(completion)));
  // Declared outside the locked block, so the finished tasks are destroyed, and their threads
  // joined, after mutex_ is released.
  std::vector<std::shared_ptr<DownloadTask>> done;
  {
    std::lock_guard lock(mutex_);
    // Finished tasks are let go here, away from their own threads.
    auto finished = std::stable_partition(tasks_.begin(), tasks_.end(),
                                          [](const auto& t) { return !t->isFinished(); });
    done.assign(std::make_move_iterator(finished), std::make_move_iterator(tasks_.end()));
    tasks_.erase(finished, tasks_.end());
    tasks_.push_back(task);
    // Started under the lock, so whoever takes the task from the list finds its thread already
    // set.
    task->start();
  }
  return task;
}

}  // namespace net
