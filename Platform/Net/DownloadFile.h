// Internal to Platform/Net: the file a download streams into.
//
// The body goes to a fresh hidden file beside the destination (same folder, so the final move
// is a rename on one file system), written in large chunks. finish() moves it into place and
// never replaces anything: when an item already exists at the destination the move is refused
// with NSURLErrorCannotMoveFile whose underlying error is NSCocoaErrorDomain 516. A file that is
// not finished is removed when the object goes.
//
// A resumable download instead streams into a partial file of a fixed name (openPartial), which
// survives a failure when keep() is called, together with its record (PartialRecord).
//
// One thread at a time (the download's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace net {
class BodyObserver;
}

namespace net::detail {

class BodyDigests;

// What a kept partial body belongs to, stored beside it as "<partial>.meta" in lines
// "url=", "validator=", "identity=".
struct PartialRecord {
  std::string url;
  std::string validator;  // the ETag, else the Last-Modified of the answer the body came from
  std::string identity;
  static std::optional<PartialRecord> read(const std::string& partialPath);
  bool write(const std::string& partialPath) const;
  static void remove(const std::string& partialPath);
};

class DownloadFile {
 public:
  // The partial file for destination, or null with *error set: NSURLErrorCannotMoveFile when
  // the destination is taken already (nothing is fetched then), NSURLErrorCannotCreateFile
  // when the folder does not admit the file. url goes into the errors' user information.
  static std::unique_ptr<DownloadFile> create(const std::string& destination,
                                              const std::string& url, foundation::ErrorPtr* error);
  // The resumable file at partialPath (made when missing, never through a link, only a regular
  // file of this user), appended to after what it already holds.
  static std::unique_ptr<DownloadFile> openPartial(const std::string& destination,
                                                   const std::string& partialPath,
                                                   const std::string& url,
                                                   foundation::ErrorPtr* error);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Hands every chunk to digests once it is written (see BodyDigests); digests must outlive
  // the writing.
  void setDigests(BodyDigests* digests) { digests_ = digests; }
  // Tells observer of every write (and of restart()); it must outlive the writing.
  void setObserver(BodyObserver* observer) { observer_ = observer; }
  // Buffers data, writing whole chunks; false after a write failed (finish() then reports it).
  bool append(const char* data, std::size_t size);
  bool hasWriteError() const { return writeErrno_ != 0; }
  // Writes what is buffered, closes the file and moves it to the destination. Null on success.
  foundation::ErrorPtr finish();
  // Bytes in the file and its buffer.
  std::int64_t size() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
  // Empties the file to start the body again.
  bool restart();
  // Writes what is buffered; false when that fails.
  bool flushPending();
  // Hands what the file already holds to digests, in order (one read); false on a read error.
  bool digestExisting();
  // After a failure: the file (flushed) stays for a later try instead of being removed.
  void keep();
  const std::string& destination() const { return destination_; }

 private:
  DownloadFile(std::string destination, std::string partialPath, std::string url, int fd,
               std::int64_t existing);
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
  bool kept_ = false;
  std::int64_t written_ = 0;  // bytes in the file
  std::vector<char> buffer_;
  BodyDigests* digests_ = nullptr;
  BodyObserver* observer_ = nullptr;
};

}  // namespace net::detail
