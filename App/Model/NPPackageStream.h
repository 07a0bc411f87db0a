// A zip package unpacked while it downloads: the body goes to its digest and, as it lands in its
// file, to the stream unpacking it into a fresh Temp/<UUID> staging folder, which nothing deploys
// before the whole body's digest has matched. The update run gives the download its observer(),
// then either finish()es (digest matched: the items as NPUpdateHelper::unzip gives them) or
// discard()s (failure or mismatch: the staging folder goes). Used on the user's own path only: the
// privileged step unpacks the verified archive again, as root, after the fact.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/DownloadTask.h"

namespace sys {
class StreamingZipExtraction;
}

class NPPackageStream : public net::BodyObserver,
                        public std::enable_shared_from_this<NPPackageStream> {
 public:
  // Packages from this size on are unpacked while they download (smaller ones cost more threads
  // than they save); a size of -1 (none published) streams as well.
  static std::int64_t minimumBytes();
  static void setMinimumBytes(std::int64_t bytes);  // tests; 0 streams every package

  // A stream of the body written to bodyPath (bodyBytes long, or -1), or null when its staging
  // folder cannot be made (the package is then unpacked after the download).
  static std::shared_ptr<NPPackageStream> start(const std::string& bodyPath,
                                                std::int64_t bodyBytes);
  ~NPPackageStream() override;

  void bodyWritten(std::int64_t bytes) override;
  void bodyRestarted() override;

  // The download ended, whole or not: no more bytes come.
  void bodyEnded();
  // The verified archive is at archivePath: the staging folder's top-level items, or absent with
  // *error and the folder removed (the errors of NPUpdateHelper::unzip).
  std::optional<std::vector<std::string>> finish(const std::string& archivePath,
                                                 foundation::ErrorPtr* error);
  // Stops the stream and removes the staging folder.
  void discard();
  const std::string& folder() const { return folder_; }
  // Why the stream was given up for unpacking after the fact; empty when it was used.
  std::string fallbackReason() const;

 private:
  NPPackageStream(std::string folder, std::unique_ptr<sys::StreamingZipExtraction> stream);

  const std::string folder_;
  std::unique_ptr<sys::StreamingZipExtraction> stream_;
  bool done_ = false;
};
