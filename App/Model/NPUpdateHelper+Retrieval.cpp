// Manifest retrieval: one synchronous request, accepted only with sections, cached on disk,
// the cached copy used when the server gives nothing usable. The cache's folder is made when it
// is missing: otherwise a good manifest would be dropped and the checks would find nothing to do.
//
// The request is conditional: the ETag and Last-Modified of the answer the cached copy came
// from are kept beside it (cachedValidatorsPath), sent back as If-None-Match and
// If-Modified-Since, and a 304 means the cached copy is current: it is used as it is (and, with
// keys, must still be trusted; when it no longer is, the manifest is fetched again without
// conditions). A 304 counts only for a conditional request made while the cached copy exists;
// any other status but 200 (203, 206, a 3xx that was not followed...) is no manifest. The
// server may compress the answer (Accept-Encoding); the size bound counts the decoded text.
//
// An installer built with publisher keys (NPFeedTrust) also fetches the manifest's signature and
// accepts the manifest only when it is trusted; the signature is kept beside the cached copy,
// which is used only when it is trusted too, and so is the record of the accepted manifest's
// signing time, below which no later answer may go. These files beside the cache are read like
// every support file of the user: never through a link, only a regular file of the user's own,
// and no more than a signature file can hold.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Net/HttpClient.h"

namespace {

std::atomic<double> manifestTimeout{60.0};

std::shared_ptr<NPINI> parseBody(const foundation::Data& body) {
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // A body that is not UTF-8 counts as empty.
  if (!NPIsValidUTF8(text)) return NPINI::initWithString(std::string_view());
  return NPINI::initWithString(text);
}

std::string textOf(const foundation::Data& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A small file beside the cache: absent when it is missing, no regular file of ours, or longer
// than limit (a link to /dev/zero, a FIFO, another user's file, a planted huge file).
std::optional<std::string> smallOwnFile(const std::string& path, std::size_t limit) {
  foundation::ErrorPtr error;
  const int fd = foundation::FileManager::openOwnFile(path, O_RDONLY, &error);
  if (fd < 0) {
    if (error && error->code() != foundation::NSFileNoSuchFileError)
      NPLogWarn("NPUpdateHelper: %@ is not read: %@", path, error);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > limit) {
    NPLogWarn("NPUpdateHelper: %@ is not read: longer than %ld bytes", path, limit);
    return std::nullopt;
  }
  return text;
}

// The validators kept beside the cached copy, as "ETag: ..." and "Last-Modified: ..." lines.
net::HttpHeaders readValidators(const std::string& path) {
  net::HttpHeaders validators;
  auto bytes = foundation::FileManager::defaultManager().contentsOfOwnFileAtPath(path);
  if (!bytes || bytes->size() > 4096) return validators;
  std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    for (std::string_view name : {"ETag", "Last-Modified"}) {
      if (line.size() > name.size() + 2 && line.starts_with(name) &&
          line.substr(name.size(), 2) == ": ")
        validators.emplace_back(std::string(name), std::string(line.substr(name.size() + 2)));
    }
  }
  return validators;
}

// The header fields that make the request conditional on the cached copy.
net::HttpHeaders conditionsFor(const net::HttpHeaders& validators) {
  net::HttpHeaders conditions;
  for (const auto& [name, value] : validators)
    conditions.emplace_back(name == "ETag" ? "If-None-Match" : "If-Modified-Since", value);
  return conditions;
}

bool isPlainHeaderValue(const std::string& value) {
  return !value.empty() && value.size() < 1024 && value.find_first_of("\r\n") == std::string::npos;
}

// The manifest answer of one retrieval.
struct ManifestAnswer {
  std::optional<foundation::Data> body;  // a 200's body
  bool notModified = false;              // a 304 to our conditional request
  net::HttpHeaders validators;           // of a 200, to keep beside the cached copy
};

}  // namespace

void NPUpdateHelper::setManifestRequestTimeout(double seconds) {
  manifestTimeout = seconds;
}

std::string NPUpdateHelper::cachedManifestPath() {
  return foundation::path::join(supportFolder(), "update_mac.ini");
}

std::string NPUpdateHelper::temporaryManifestPath() {
  return foundation::path::join(foundation::SearchPaths::temporaryDirectory(),
                                "norvale-plexo_update_mac.ini");
}

std::string NPUpdateHelper::cachedSignaturePath() {
  return cachedManifestPath() + NPSignatureSuffix;
}

std::string NPUpdateHelper::acceptedRecordPath() {
  return cachedManifestPath() + ".signed";
}

std::string NPUpdateHelper::cachedValidatorsPath() {
  return cachedManifestPath() + ".validators";
}

std::optional<foundation::Data> NPUpdateHelper::downloadManifest(const foundation::URL& url,
                                                                 const net::HttpHeaders& conditions,
                                                                 bool* notModified,
                                                                 net::HttpHeaders* validators,
                                                                 foundation::ErrorPtr* error) {
  NPLogInfo("%s. url:%@", NP_FUNCTION, url);
  net::HttpClient::RequestOptions options;
  options.timeoutSeconds = manifestTimeout;
  options.maximumBodyBytes = kManifestMaximumBytes;
  options.headers = conditions;
  options.acceptEncoding = true;
  options.retry = net::defaultRetryPolicy();
  net::HttpResponse response = net::HttpClient::sendRequest(url.absoluteString(), options);
  NPLogInfo("%s completed. url:%@, error:%@", NP_FUNCTION, url, response.error);
  if (response.error) {
    if (response.error->code() == foundation::NSURLErrorDataLengthExceedsMaximum)
      foundation::setError(error, NPUpdateHelperErrors::manifestTooLarge(url.absoluteString(),
                                                                         kManifestMaximumBytes));
    else
      foundation::setError(error, response.error);
    return std::nullopt;
  }
  if (response.statusCode == 304 && !conditions.empty()) {
    NPLogInfo("%s %@ is not modified (HTTP status 304): the cached copy is current", NP_FUNCTION,
              url);
    *notModified = true;
    return std::nullopt;
  }
  if (response.statusCode != 200) {
    NPLogError("%s %@ answered with HTTP status %@ after %@ tries; no manifest is taken from it",
               NP_FUNCTION, url, std::to_string(response.statusCode),
               std::to_string(response.attempts));
    foundation::setError(error, NPUpdateHelperErrors::serverAnsweredWrongly(url.absoluteString(),
                                                                            response.statusCode));
    return std::nullopt;
  }
  for (const char* name : {"ETag", "Last-Modified"}) {
    if (auto value = response.header(name); value && isPlainHeaderValue(*value))
      validators->emplace_back(name, *value);
  }
  return std::move(response.body);
}

std::optional<foundation::Data> NPUpdateHelper::downloadURL(const foundation::URL& url,
                                                            foundation::ErrorPtr* error) {
  NPLogInfo("%s. url:%@", NP_FUNCTION, url);
  net::HttpResponse response = net::HttpClient::sendSynchronousRequest(
      url.absoluteString(), manifestTimeout, kManifestMaximumBytes);
  NPLogInfo("%s completed. url:%@, error:%@", NP_FUNCTION, url, response.error);
  if (response.error) {
    foundation::setError(error, response.error);
    return std::nullopt;
  }
  if (response.statusCode != 200) {
    foundation::setError(error, NPUpdateHelperErrors::serverAnsweredWrongly(url.absoluteString(),
                                                                            response.statusCode));
    return std::nullopt;
  }
  return std::move(response.body);
}

bool NPUpdateHelper::downloadUpdateINI(bool force, foundation::ErrorPtr* error) {
  return downloadUpdateINI(force, error, true);
}

bool NPUpdateHelper::downloadUpdateINI(bool force, foundation::ErrorPtr* error, bool conditional) {
  const auto url = updateURL();
  if (!url) {
    foundation::setError(error, NPUpdateHelperErrors::updateURLNotFound());
    return true;
  }
  if (auto current = INI(); !force && current && !current->sections().empty()) return true;

  auto& fm = foundation::FileManager::defaultManager();
  const NPFeedKeys keys = NPFeedTrust::publicKeys();
  // What a signed answer must live up to: this address, and no earlier signing time.
  NPFeedExpectation expected{url->absoluteString(), std::nullopt, foundation::Date::now()};
  if (keys.required)
    if (auto record = smallOwnFile(acceptedRecordPath(), NPSignatureFileMaximumBytes))
      expected.notSignedBefore = NPFeedTrust::notSignedBefore(*record, url->absoluteString());
  foundation::ErrorPtr fetchError;
  std::optional<NPFeedVerdict> refused;  // why a fetched manifest was not trusted
  // Conditional only while the cached copy the validators belong to is there.
  net::HttpHeaders conditions;
  if (auto cached = fm.contentsOfOwnFileAtPath(cachedManifestPath());
      conditional && cached && !cached->empty())
    conditions = conditionsFor(readValidators(cachedValidatorsPath()));
  bool notModified = false;
  net::HttpHeaders validators;
  auto body = downloadManifest(*url, conditions, &notModified, &validators, &fetchError);
  // Why the answer could not be used when the exchange itself went well.
  foundation::ErrorPtr unusable;
  if (fetchError && fetchError->domain() == foundation::NSURLErrorDomain &&
      fetchError->code() == foundation::NSURLErrorDataLengthExceedsMaximum) {
    // A manifest that never ends is no manifest: nothing of it is kept, the cache may serve;
    // without one, the check fails saying so.
    NPLogError("%s the content of ini file is wrong", NP_FUNCTION);
    NPLogError("%s the manifest is larger than %ld bytes", NP_FUNCTION, kManifestMaximumBytes);
    unusable = fetchError;
    fetchError = nullptr;
  } else if (body && !fetchError) {
    const std::string temporary = temporaryManifestPath();
    const std::string temporarySignature = temporary + NPSignatureSuffix;
    fm.removeItemAtPath(temporary);
    auto fresh = parseBody(*body);
    std::optional<std::string> signature;
    if (keys.required && !fresh->sections().empty()) {
      auto signatureURL =
          foundation::URL::URLWithString(NPFeedTrust::signatureAddress(url->absoluteString()));
      foundation::ErrorPtr signatureError;
      if (auto bytes = signatureURL ? downloadURL(*signatureURL, &signatureError) : std::nullopt)
        signature = textOf(*bytes);
      // A server that answers without a signature refuses the feed below; one that cannot be
      // reached for it fails the fetch, as a lost manifest would.
      if (signatureError && signatureError->code() != NPConnectionErrorCode)
        fetchError = signatureError;
    }
    const NPFeedVerdict verdict =
        keys.required ? NPFeedTrust::verify(textOf(*body), signature, *fresh, keys, expected)
                      : NPFeedVerdict::Trusted;
    foundation::ErrorPtr fileError;
    if (fetchError) {
      // Nothing of this answer is used; the cached copy may serve below.
    } else if (fresh->sections().empty()) {
      NPLogError("%s the content of ini file is wrong", NP_FUNCTION);
    } else if (verdict != NPFeedVerdict::Trusted) {
      // Logged below, once it is known whether the cached copy serves instead.
      refused = verdict;
    } else if (!fm.writeAtomically(temporary, *body, &fileError) ||
               (signature && !fm.writeAtomically(temporarySignature, *signature, &fileError))) {
      NPLogError("Failed to write ini data:%@ to file:%@", fresh->sections(), temporary);
      unusable = fileError;
      fm.removeItemAtPath(temporary);
    } else if (!fm.createDirectoryAtPath(supportFolder(), true, &fileError) ||
               !fm.replaceItemAtPath(cachedManifestPath(), temporary, nullptr, &fileError)) {
      NPLogError("Failed to replaceItemAtPath:%@ withItemAtPath:%@ with error:%@",
                 cachedManifestPath(), temporary, fileError);
      fm.removeItemAtPath(temporary);
      unusable = fileError;
      fm.removeItemAtPath(temporarySignature);
    } else {
      // A cached copy and a signature that do not belong together are refused when read, so a
      // failure here costs the cache, never the check.
      if (signature &&
          !fm.replaceItemAtPath(cachedSignaturePath(), temporarySignature, nullptr, &fileError)) {
        NPLogError("Failed to replaceItemAtPath:%@ withItemAtPath:%@ with error:%@",
                   cachedSignaturePath(), temporarySignature, fileError);
        fm.removeItemAtPath(temporarySignature);
      }
      // The floor rises with every accepted manifest. Failing to keep it loses only the
      // protection against a replay, until the next manifest is accepted.
      if (keys.required)
        if (auto signedAt = NPFeedTrust::signingTimeOf(*fresh);
            signedAt &&
            !fm.writeAtomically(acceptedRecordPath(),
                                NPFeedTrust::acceptedRecordText(*signedAt, url->absoluteString()),
                                &fileError))
          NPLogError("%s cannot keep the signing time in %@: %@", NP_FUNCTION, acceptedRecordPath(),
                     fileError);
      setINI(fresh);
      keepValidators(validators);
    }
  }

  bool cacheServes = false;
  if (auto current = INI(); !current || current->sections().empty()) {
    if (auto cached = fm.contentsOfOwnFileAtPath(cachedManifestPath());
        cached && !cached->empty()) {
      auto fromCache = parseBody(*cached);
      NPFeedVerdict verdict = NPFeedVerdict::Trusted;
      if (keys.required && !fromCache->sections().empty()) {
        auto signature = smallOwnFile(cachedSignaturePath(), NPSignatureFileMaximumBytes);
        verdict = NPFeedTrust::verify(textOf(*cached), signature, *fromCache, keys, expected);
        if (verdict != NPFeedVerdict::Trusted)
          NPLogError("%s the cached ini file is not trusted: %@", NP_FUNCTION,
                     NPFeedTrust::verdictText(verdict));
      }
      if (!fromCache->sections().empty() && verdict == NPFeedVerdict::Trusted) {
        setINI(fromCache);
        cacheServes = true;
      }
    }
  }
  // A refused answer over a trusted cached copy is no failure of the check, but it is news:
  // someone between the publisher and the user changed the feed, or the publisher broke it.
  if (refused && cacheServes)
    NPLogWarn("%s the signature of ini file is not valid: %@; the cached ini file serves instead",
              NP_FUNCTION, NPFeedTrust::verdictText(*refused));
  else if (refused)
    NPLogError("%s the signature of ini file is not valid: %@", NP_FUNCTION,
               NPFeedTrust::verdictText(*refused));
  if (auto current = INI(); notModified && (!current || current->sections().empty())) {
    NPLogError("%s the cached ini file cannot serve although the server has no newer one",
               NP_FUNCTION);
    fm.removeItemAtPath(cachedValidatorsPath());
    // The server is asked once more, for the whole manifest.
    return downloadUpdateINI(force, error, false);
  }
  // A refused manifest with nothing trusted to fall back on is this failure of its own, so the
  // user learns that the feed, not the network, is at fault.
  if (auto current = INI(); refused && !fetchError && (!current || current->sections().empty()))
    fetchError = NPUpdateHelperErrors::feedNotTrusted(NPFeedTrust::verdictText(*refused));
  if (auto current = INI(); !fetchError && (!current || current->sections().empty())) {
    // Nothing usable from the server and no cached copy: the checks must not read that as
    // "nothing to do". The failure to keep the copy (a full disk) is the better explanation.
    fetchError = unusable ? unusable : NPUpdateHelperErrors::serverAnsweredWrongly();
  }
  foundation::setError(error, fetchError);
  return true;
}

void NPUpdateHelper::keepValidators(const net::HttpHeaders& validators) {
  auto& fm = foundation::FileManager::defaultManager();
  if (validators.empty()) {
    fm.removeItemAtPath(cachedValidatorsPath());
    return;
  }
  std::string text;
  for (const auto& [name, value] : validators) text += name + ": " + value + "\n";
  foundation::ErrorPtr failure;
  // Without them the next check fetches the whole manifest: a cost, never a wrong answer.
  if (!fm.writeAtomically(cachedValidatorsPath(), text, &failure)) {
    NPLogWarn("%s could not keep the validators of the cached ini file: %@", NP_FUNCTION, failure);
    fm.removeItemAtPath(cachedValidatorsPath());
  }
}

void NPUpdateHelper::downloadUpdateIniWithCompletionHandler(
    NPIniDownloadHandler completionHandler) {
  auto self = shared_from_this();
  queue().async([self, completionHandler = std::move(completionHandler)] {
    foundation::ErrorPtr error;
    self->downloadUpdateINI(true, &error);
    dispatch::MainQueue::main().async([completionHandler, error] {
      if (completionHandler) completionHandler(error, foundation::Value());
    });
  });
}
