// How the HTTP client retries transient failures inside one request or download, and the
// User-Agent every request carries.
//
// Transient: a status of 500-599 or 429, a connection that was lost (reset, closed early) and a
// time-out. Everything else (a refused connection, no route, a host that is not found, 404, a
// body of the wrong length) is final at once: retrying it would only delay the answer. Between
// tries the client waits base, 2 x base, 4 x base ... each drawn at random between half and the
// whole of it, so that many clients failing together do not come back together; a Retry-After
// of the server lengthens the wait, up to maximumRetryAfterSeconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace net {

struct RetryPolicy {
  int attempts = 3;               // tries in all, the first one included
  double baseDelaySeconds = 1.0;  // the wait before the second try (before jitter)
  double maximumRetryAfterSeconds = 60.0;
};

// The policy the update engine uses; tests make the waits short. Any thread.
RetryPolicy defaultRetryPolicy();
void setDefaultRetryPolicy(RetryPolicy policy);

bool isTransientStatus(long status);
bool isTransientError(const foundation::Error& error);

// Seconds a Retry-After value asks for: a number of seconds or an HTTP date (relative to now);
// absent when it is neither.
std::optional<double> retryAfterSeconds(const std::string& value);

// The wait before try number `retry` + 1 (retry 1 is the first repetition).
std::chrono::duration<double> retryDelay(const RetryPolicy& policy, int retry,
                                         std::optional<double> retryAfter);

// "Corvane-Installer/<version> (Linux <system version>; <machine>)". The version is set once by
// the program (setUserAgentVersion); without it the main bundle's CFBundleVersion serves.
std::string userAgent();
void setUserAgentVersion(std::string version);
// The same form for any product and version (what userAgent() gives for ours).
std::string userAgentFor(const std::string& product, const std::string& version);

}  // namespace net
