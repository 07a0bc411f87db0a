// The update run's package stream (NPPackageStream.h): the staging folder and the stream of
// Platform/System that unpacks into it while the download writes the body.
#include <atomic>

#include "App/Model/NPPackageStream.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/ZipStreaming.h"

namespace {

std::atomic<std::int64_t> streamingFrom{4 << 20};

}  // namespace

std::int64_t NPPackageStream::minimumBytes() { return streamingFrom.load(); }

void NPPackageStream::setMinimumBytes(std::int64_t bytes) { streamingFrom = bytes; }

std::shared_ptr<NPPackageStream> NPPackageStream::start(const std::string& bodyPath,
                                                        std::int64_t bodyBytes) {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string folder = foundation::path::join(foundation::SearchPaths::temporaryDirectory(),
                                                    foundation::makeUUIDString());
  foundation::ErrorPtr failure;
  if (!fm.createDirectoryAtPath(folder, true, &failure)) {
    NPLogError("%s cannot make the staging folder %@: %@", NP_FUNCTION, folder, failure);
    return nullptr;
  }
  return std::shared_ptr<NPPackageStream>(new NPPackageStream(
      folder, std::make_unique<sys::StreamingZipExtraction>(bodyPath, folder, bodyBytes)));
}

NPPackageStream::NPPackageStream(std::string folder,
                                 std::unique_ptr<sys::StreamingZipExtraction> stream)
    : folder_(std::move(folder)), stream_(std::move(stream)) {}

NPPackageStream::~NPPackageStream() { discard(); }

void NPPackageStream::bodyWritten(std::int64_t bytes) { stream_->bodyWritten(bytes); }

void NPPackageStream::bodyRestarted() { stream_->bodyRestarted(); }

void NPPackageStream::bodyEnded() { stream_->bodyEnded(); }

std::optional<std::vector<std::string>> NPPackageStream::finish(const std::string& archivePath,
                                                                foundation::ErrorPtr* error) {
  done_ = true;
  auto failure = stream_->finish(archivePath);
  const std::string reason = stream_->fallbackReason();
  if (reason.empty())
    NPLogInfo("%s %@ was unpacked while it downloaded", NP_FUNCTION, archivePath);
  return NPUpdateHelper::unpackedItems(folder_, std::move(failure), error);
}

void NPPackageStream::discard() {
  if (done_) return;
  done_ = true;
  stream_->cancel();
  foundation::FileManager::defaultManager().removeItemAtPath(folder_);
  NPLogInfo("%s removed the staging folder %@ of a package that is not installed", NP_FUNCTION,
            folder_);
}

std::string NPPackageStream::fallbackReason() const { return stream_->fallbackReason(); }
