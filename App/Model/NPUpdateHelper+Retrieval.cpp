// Manifest retrieval: one synchronous request, accepted only with sections, cached on disk,
// the cached copy used when the server gives nothing usable. The cache's folder is made when it
// is missing: otherwise a good manifest would be dropped and the checks would find nothing to do.
#include <atomic>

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
    foundation::setError(error, NPUpdateHelperErrors::serverAnsweredWrongly());
    return std::nullopt;
  }
  return std::move(response.body);
}

bool NPUpdateHelper::downloadUpdateINI(bool force, foundation::ErrorPtr* error) {
  const auto url = updateURL();
  if (!url) {
    foundation::setError(error, NPUpdateHelperErrors::updateURLNotFound());
    return true;
  }
  if (auto current = INI(); !force && current && !current->sections().empty()) return true;

  auto& fm = foundation::FileManager::defaultManager();
  foundation::ErrorPtr fetchError;
  auto body = downloadURL(*url, &fetchError);
  // Why the answer could not be used when the exchange itself went well.
  foundation::ErrorPtr unusable;
  if (fetchError && fetchError->domain() == foundation::NSURLErrorDomain &&
      fetchError->code() == foundation::NSURLErrorDataLengthExceedsMaximum) {
    // A manifest that never ends is no manifest: nothing of it is kept, the cache may serve.
    NPLogError("%s the content of ini file is wrong", NP_FUNCTION);
    NPLogError("%s the manifest is larger than %ld bytes", NP_FUNCTION, kManifestMaximumBytes);
    fetchError = nullptr;
  } else if (body && !fetchError) {
    const std::string temporary = temporaryManifestPath();
    fm.removeItemAtPath(temporary);
    auto fresh = parseBody(*body);
    foundation::ErrorPtr fileError;
    if (fresh->sections().empty()) {
      NPLogError("%s the content of ini file is wrong", NP_FUNCTION);
    } else if (!fm.writeAtomically(temporary, *body, &fileError)) {
      NPLogError("Failed to write ini data:%@ to file:%@", fresh->sections(), temporary);
      unusable = fileError;
    } else if (!fm.createDirectoryAtPath(supportFolder(), true, &fileError) ||
               !fm.replaceItemAtPath(cachedManifestPath(), temporary, nullptr, &fileError)) {
      NPLogError("Failed to replaceItemAtPath:%@ withItemAtPath:%@ with error:%@",
                 cachedManifestPath(), temporary, fileError);
      fm.removeItemAtPath(temporary);
      unusable = fileError;
    } else {
      setINI(fresh);
    }
  }

  if (auto current = INI(); !current || current->sections().empty()) {
    if (auto cached = fm.contentsAtPath(cachedManifestPath()); cached && !cached->empty()) {
      auto fromCache = parseBody(*cached);
      if (!fromCache->sections().empty()) setINI(fromCache);
    }
  }
  if (auto current = INI(); !fetchError && (!current || current->sections().empty())) {
    // Nothing usable from the server and no cached copy: the checks must not read that as
    // "nothing to do". The failure to keep the copy (a full disk) is the better explanation.
    fetchError = unusable ? unusable : NPUpdateHelperErrors::serverAnsweredWrongly();
  }
  foundation::setError(error, fetchError);
  return true;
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
