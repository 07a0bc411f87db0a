#include "Platform/Net/Retry.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace net {

namespace {

std::mutex stateMutex;
RetryPolicy policy;                    // guarded by stateMutex
std::optional<std::string> uaVersion;  // guarded by stateMutex

}  // namespace

RetryPolicy defaultRetryPolicy() {
  std::lock_guard lock(stateMutex);
  return policy;
}

void setDefaultRetryPolicy(RetryPolicy value) {
  std::lock_guard lock(stateMutex);
  policy = value;
}

bool isTransientStatus(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

bool isTransientError(const foundation::Error& error) {
  return error.domain() == foundation::NSURLErrorDomain &&
         (error.code() == foundation::NSURLErrorNetworkConnectionLost ||
          error.code() == foundation::NSURLErrorTimedOut);
}

std::optional<double> retryAfterSeconds(const std::string& value) {
  std::size_t start = value.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  std::string text = value.substr(start, value.find_last_not_of(" \t") - start + 1);
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (text.size() > 9) return 1e9;
    return std::strtod(text.c_str(), nullptr);
  }
  const time_t when = curl_getdate(text.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  return std::max(0.0, std::difftime(when, std::time(nullptr)));
}

std::chrono::duration<double> retryDelay(const RetryPolicy& p, int retry,
                                         std::optional<double> retryAfter) {
  thread_local std::mt19937 random{std::random_device{}()};
  const double full = p.baseDelaySeconds * std::ldexp(1.0, std::clamp(retry, 1, 30) - 1);
  std::uniform_real_distribution<double> share(0.5, 1.0);
  double wait = full * share(random);
  if (retryAfter) wait = std::max(wait, std::min(*retryAfter, p.maximumRetryAfterSeconds));
  return std::chrono::duration<double>(std::max(0.0, wait));
}

void setUserAgentVersion(std::string version) {
  std::lock_guard lock(stateMutex);
  uaVersion = std::move(version);
}

std::string userAgentFor(const std::string& product, const std::string& version) {
  const auto os = foundation::ProcessInfo::operatingSystemVersion();
  utsname names{};
  ::uname(&names);
  return product + "/" + version + " (Linux " + std::to_string(os.majorVersion) + "." +
         std::to_string(os.minorVersion) + "." + std::to_string(os.patchVersion) + "; " +
         names.machine + ")";
}

std::string userAgent() {
  std::optional<std::string> version;
  {
    std::lock_guard lock(stateMutex);
    version = uaVersion;
  }
  if (!version) {
    auto bundle = foundation::Bundle::mainBundle();
    auto value = bundle ? bundle->objectForInfoDictionaryKey("CFBundleVersion") : std::nullopt;
    version = value ? *value : std::string("0");
  }
  return userAgentFor("Corvane-Installer", *version);
}

}  // namespace net
