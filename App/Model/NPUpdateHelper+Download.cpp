// Package download and the digest check: one package from the update server into a file, its
// progress and completion handed to the main queue, and the MD5 comparison both update runs use.
#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/MD5.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/HttpClient.h"

namespace {

std::atomic<std::int64_t> packageCeiling{0};  // 0: kPackageMaximumBytes
constexpr std::string_view kPartialPrefix = "corvane-resume-";

// What a kept partial body must belong to: the package as its section publishes it.
std::string partialIdentityOf(const NPINISection& section) {
  std::string identity = "bytes=" + std::to_string(NPUpdateHelper::publishedSize(section));
  for (const char* key : {"MD5", "SHA256"}) {
    if (auto value = section.valueForKey(key)) identity += std::string(";") + key + "=" + *value;
  }
  return identity;
}

// Holds a download's client until its completion has been delivered. The client must outlive
// its task, and it must never be destroyed on the task's own thread (its destructor joins that
// thread), so the last reference is handed on: task thread -> main queue -> global queue.
struct ClientHolder {
  std::shared_ptr<net::HttpClient> client;
};

void releaseAwayFromMainThread(std::shared_ptr<net::HttpClient> client) {
  // The destructor waits for the task's thread to return; that must not hold up the main thread.
  dispatch::globalQueue().async([client = std::move(client)]() mutable { client.reset(); });
}

}  // namespace

namespace {

void startDownload(const std::string& function, const std::string& url,
                   const std::string& destination, net::DownloadOptions options,
                   NPUpdateHelper::DownloadProgressHandler progress,
                   NPUpdateHelper::PackageCompletionHandler completionHandler) {
  auto holder = std::make_shared<ClientHolder>();
  holder->client = std::make_shared<net::HttpClient>();  // 60 s idle time-out, nothing cached
  // No package is larger than the ceiling, whether or not its caller knows its size.
  if (options.maximumBytes < 0) options.maximumBytes = NPUpdateHelper::packageMaximumBytes();
  auto onProgress = [progress](std::int64_t, std::int64_t written, std::int64_t expected) {
    dispatch::MainQueue::main().async(
        [progress, report = NPUpdateHelper::DownloadProgress{expected, written}] {
          if (progress) progress(report);
        });
  };
  auto onCompletion = [holder, url, function, completionHandler](
                          std::optional<std::string> location, long, foundation::ErrorPtr error,
                          net::DownloadDigests digests) {
    NPLogInfo("%s completed. url:%@, error:%@", function, url, error);
    dispatch::MainQueue::main().async([client = std::move(holder->client), completionHandler,
                                       location = std::move(location), error = std::move(error),
                                       digests = std::move(digests)]() mutable {
      if (completionHandler) completionHandler(location, error, digests);
      releaseAwayFromMainThread(std::move(client));
    });
  };
  // The completion may take the holder's reference before download() has returned.
  auto client = holder->client;
  // Posting in the task's order keeps every progress report ahead of the completion.
  client->download(url, destination, options, std::move(onProgress), std::move(onCompletion));
}

}  // namespace

void NPUpdateHelper::downloadURL(const std::string& url, std::optional<std::string> destination,
                                 DownloadProgressHandler progress,
                                 DownloadCompletionHandler completionHandler) {
  const std::string function = NP_FUNCTION;
  NPLogInfo("%s. url:%@", function, url);
  if (!destination) {
    destination = foundation::path::join(foundation::SearchPaths::temporaryDirectory(),
                                         foundation::makeUUIDString());
  }
  PackageCompletionHandler completion;
  if (completionHandler) {
    completion = [completionHandler](const std::optional<std::string>& location,
                                     foundation::ErrorPtr error, const net::DownloadDigests&) {
      completionHandler(location, std::move(error));
    };
  }
  startDownload(function, url, *destination, {}, std::move(progress), std::move(completion));
}

void NPUpdateHelper::downloadPackage(const std::string& url, const std::string& destination,
                                     net::DownloadOptions options, DownloadProgressHandler progress,
                                     PackageCompletionHandler completionHandler) {
  const std::string function = NP_FUNCTION;
  NPLogInfo("%s. url:%@", function, url);
  startDownload(function, url, destination, options, std::move(progress),
                std::move(completionHandler));
}

std::int64_t NPUpdateHelper::publishedSize(const NPINISection& section) {
  auto text = section.valueForKey("Bytes");
  const std::int64_t bytes = text ? VersionComparison::integerValue(*text) : 0;
  return bytes > 0 ? bytes : -1;
}

bool NPUpdateHelper::packageMatchesDigest(const NPINISection& section, const std::string& path) {
  auto expected = section.valueForKey("MD5");
  if (!expected) return false;
  auto actual = MD5::md5ValueOfFileAtPath(path);
  return actual && *actual == *expected;
}

bool NPUpdateHelper::digestMatches(const NPINISection& section,
                                   const std::optional<std::string>& md5) {
  auto expected = section.valueForKey("MD5");
  return expected && md5 && *md5 == *expected;
}

net::DownloadOptions NPUpdateHelper::packageDigestOptions() const {
  net::DownloadOptions options;
  if (NPFeedTrust::publicKeys().required)
    options.computeSHA256 = true;
  else
    options.computeMD5 = shouldVerifyMD5();
  return options;
}

NPUpdateHelper::PackageVerdict NPUpdateHelper::verifyPackage(
    const NPINISection& section, const net::DownloadDigests& digests) const {
  if (!NPFeedTrust::publicKeys().required)
    return !shouldVerifyMD5() || digestMatches(section, digests.md5) ? PackageVerdict::Accepted
                                                                     : PackageVerdict::MD5Wrong;
  // The signed SHA-256 is the check; the MD5 beside it, there for installers without keys,
  // would add nothing but a second pass over every byte.
  auto expected = section.valueForKey("SHA256");
  if (!expected || !digests.sha256 || !foundation::constantTimeEquals(*digests.sha256, *expected))
    return PackageVerdict::SHA256Wrong;
  return PackageVerdict::Accepted;
}

foundation::ErrorPtr NPUpdateHelper::packageError(PackageVerdict verdict) {
  switch (verdict) {
    case PackageVerdict::Accepted:
      return nullptr;
    case PackageVerdict::MD5Wrong:
      return NPUpdateHelperErrors::md5Mismatch();
    case PackageVerdict::SHA256Wrong:
      return NPUpdateHelperErrors::sha256Mismatch();
  }
  return nullptr;
}

std::int64_t NPUpdateHelper::packageMaximumBytes() {
  const std::int64_t set = packageCeiling.load();
  return set > 0 ? set : kPackageMaximumBytes;
}

void NPUpdateHelper::setPackageMaximumBytes(std::int64_t bytes) {
  packageCeiling = bytes > 0 ? bytes : 0;
}

std::string NPUpdateHelper::partialDownloadPath(const std::string& destination) {
  return foundation::path::join(
      foundation::SearchPaths::temporaryDirectory(),
      std::string(kPartialPrefix) + foundation::path::lastComponent(destination));
}

net::DownloadOptions NPUpdateHelper::packageDownloadOptions(const NPINISection& section,
                                                            const std::string& destination) const {
  net::DownloadOptions options = packageDigestOptions();
  options.expectedBytes = publishedSize(section);
  options.retry = net::defaultRetryPolicy();
  options.partialPath = partialDownloadPath(destination);
  options.partialIdentity = partialIdentityOf(section);
  return options;
}

void NPUpdateHelper::removeStalePartialDownloads() const {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string folder = foundation::SearchPaths::temporaryDirectory();
  auto names = fm.contentsOfDirectoryAtPath(folder);
  auto ini = INI();
  if (!names || !ini) return;
  for (const auto& name : *names) {
    if (!std::string_view(name).starts_with(kPartialPrefix)) continue;
    const std::string item = foundation::path::join(folder, name);
    if (name.ends_with(".meta")) {
      // A record without its body.
      if (!fm.fileExistsAtPath(item.substr(0, item.size() - 5))) fm.removeItemAtPath(item);
      continue;
    }
    if (name.find(".meta.") != std::string::npos) {
      fm.removeItemAtPath(item);  // a record whose writing was cut short
      continue;
    }
    const auto identity = net::partialIdentity(item);
    bool wanted = false;
    for (const auto& section : ini->sections()) {
      auto download = downloadPathForSection(*section);
      if (download && partialDownloadPath(*download) == item && identity &&
          *identity == partialIdentityOf(*section)) {
        wanted = true;
        break;
      }
    }
    if (wanted) continue;
    NPLogInfo("%s removed %@: no section continues it", NP_FUNCTION, item);
    fm.removeItemAtPath(item);
    fm.removeItemAtPath(net::partialRecordPath(item));
  }
}

foundation::ErrorPtr NPUpdateHelper::packageError(PackageVerdict verdict,
                                                  const NPINISection& section,
                                                  const net::DownloadDigests& digests,
                                                  std::int64_t bytes) {
  const std::string url = section.valueForKey("URL").value_or("");
  switch (verdict) {
    case PackageVerdict::Accepted:
      return nullptr;
    case PackageVerdict::MD5Wrong:
      return NPUpdateHelperErrors::digestMismatch("MD5", url, section.valueForKey("MD5"),
                                                  digests.md5, bytes);
    case PackageVerdict::SHA256Wrong: {
      auto error = NPUpdateHelperErrors::digestMismatch(
          "SHA-256", url, section.valueForKey("SHA256"), digests.sha256, bytes);
      return error;
    }
  }
  return nullptr;
}
