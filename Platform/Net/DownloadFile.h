// Internal to Platform/Net: the file a download streams into.
//
// The body goes to a fresh hidden file beside the destination (same folder, so the final move
// is a rename on one file system), written in large chunks. finish() moves it into place and
// never replaces anything: when an item already exists at the destination the move is refused
// with NSURLErrorCannotMoveFile whose underlying error is NSCocoaErrorDomain 516. A file that is
// not finished is removed when the object goes.
//
// One thread at a time (the download's own).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace net::detail {

class BodyDigests;

class DownloadFile {
 public:
  // The partial file for destination, or null with *error set: NSURLErrorCannotMoveFile when
  // the destination is taken already (nothing is fetched then), NSURLErrorCannotCreateFile
  // when the folder does not admit the file. url goes into the errors' user information.
  static std::unique_ptr<DownloadFile> create(const std::string& destination,
                                              const std::string& url, foundation::ErrorPtr* error);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Hands every chunk to digests once it is written (see BodyDigests); digests must outlive
  // the writing.
  void setDigests(BodyDigests* digests) { digests_ = digests; }
  // Buffers data, writing whole chunks; false after a write failed (finish() then reports it).
  bool append(const char* data, std::size_t size);
  bool hasWriteError() const { return writeErrno_ != 0; }
  // Writes what is buffered, closes the file and moves it to the destination. Null on success.
  foundation::ErrorPtr finish();

  const std::string& destination() const { return destination_; }

 private:
  DownloadFile(std::string destination, std::string partialPath, std::string url, int fd);
  bool writeAll(const char* data, std::size_t size);
  bool flush();
  foundation::ErrorPtr writeError() const;
  foundation::ErrorPtr moveIntoPlace();

  std::string destination_;
  std::string partialPath_;
  std::string url_;
  int fd_;
  int writeErrno_ = 0;
  bool committed_ = false;
  std::vector<char> buffer_;
  BodyDigests* digests_ = nullptr;
};

}  // namespace net::detail
