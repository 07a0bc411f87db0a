// The HTTP client of the update engine: one synchronous GET for small documents (the manifest)
// and download tasks that stream packages into files.
//
// Every request is a GET of an http or https URL carrying our User-Agent (see Retry.h) and the
// header fields its caller adds (conditional requests, ranges); redirects
// are followed (at most 10, and only to http or https, so a server can never send us to a local
// file or another protocol; a request made over https never follows a redirect to plain http,
// which fails with NSURLErrorUnsupportedURL); TLS is verified against the system's certificates,
// to which setAdditionalCertificateAuthorities() can add those of a private server; proxies come
// from the environment (http_proxy, https_proxy, no_proxy). Nothing is cached here, so every
// request reaches the server (or the cache in front of it). Transient failures (5xx, 429, a
// lost connection, a time-out) are tried again where the caller gives a RetryPolicy. Failures are
// NSURLErrorDomain errors with the platform's negative codes (time-out -1001, host not found -1003,
// refused -1004, connection lost -1005, offline -1009, TLS -1200 and -1202, unsupported scheme
// -1002, malformed URL -1000, anything else -1), with an English NSLocalizedDescriptionKey and the
// URL under NSURLErrorFailingURLStringErrorKey.
//
// Threads: sendSynchronousRequest() runs on the calling thread. Each download runs on a thread
// of its own that this client owns: destroying the client cancels the downloads still running
// and waits for their threads (their completion handlers run, with NSURLErrorCancelled, before
// the destructor returns). Keep the client alive for as long as its downloads should run, and do
// not destroy it from one of their handlers. All members may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/DownloadTask.h"
#include "Platform/Net/HttpResponse.h"
#include "Platform/Net/Retry.h"

namespace net {

class HttpClient {
 public:
  struct Options {
    // A download that receives less than one byte per second for this long (or cannot connect
    // within it) ends with NSURLErrorTimedOut. It bounds silence, not the whole transfer.
    long idleTimeoutSeconds = 60;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Certificate authorities (a PEM file) trusted for every later transfer besides the system's,
  // for update servers with certificates of their own authority; absent: the system's only.
  // A file that cannot be read adds nothing. Any thread.
  static void setAdditionalCertificateAuthorities(std::optional<std::string> pemFile);

  // What sendRequest() does beyond a plain GET.
  struct RequestOptions {
    double timeoutSeconds = 60;  // per try, connection included
    std::size_t maximumBodyBytes = std::numeric_limits<std::size_t>::max();
    HttpHeaders headers;  // sent as given ("If-None-Match", ...)
    // Offers every content coding libcurl decodes; the body arrives decoded, and
    // maximumBodyBytes counts the decoded bytes.
    bool acceptEncoding = false;
    // Tries a transient failure again; absent: one try.
    std::optional<RetryPolicy> retry;
  };
  // GETs url and waits for the answer of the last try. Like sendSynchronousRequest otherwise;
  // response.attempts says how many tries were made.
  static HttpResponse sendRequest(const std::string& url, const RequestOptions& options);

  // GETs url and waits for the whole answer, for at most timeoutSeconds in all (connection
  // included). Any status is an answer (response.error stays null); only a failed exchange sets
  // response.error. The body is held in memory: meant for small documents. A body (or an
  // announced length) above maximumBodyBytes ends the exchange as soon as it shows, with
  // NSURLErrorDataLengthExceedsMaximum and an empty body.
  static HttpResponse sendSynchronousRequest(
      const std::string& url, double timeoutSeconds = 60,
      std::size_t maximumBodyBytes = std::numeric_limits<std::size_t>::max());

  // Starts downloading url into destination, or into a fresh "<temporary folder>/<UUID>" when
  // none is given, and returns at once. See DownloadTask for the callbacks and the outcomes.
  // Either handler may be empty.
  std::shared_ptr<DownloadTask> download(const std::string& url,
                                         std::optional<std::string> destination,
                                         DownloadTask::ProgressHandler progress,
                                         DownloadTask::CompletionHandler completion);
  // The same, digesting the body as it arrives (see DownloadTask): the completion receives the
  // digests that options ask for.
  std::shared_ptr<DownloadTask> download(const std::string& url,
                                         std::optional<std::string> destination,
                                         DownloadOptions options,
                                         DownloadTask::ProgressHandler progress,
                                         DownloadTask::DigestCompletionHandler completion);

 private:
  static HttpResponse sendOnce(const std::string& url, const RequestOptions& options);

  Options options_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<DownloadTask>> tasks_;
};

}  // namespace net
