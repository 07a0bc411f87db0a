// Unpacking a zip archive while it is still being written to its file (a download), so that
// unpacking and receiving overlap instead of following each other.
//
// The stream follows the file from its first byte: each local header is read as soon as it has
// arrived, folders are made and every file entry is handed to a worker that inflates it (raw
// deflate or stored) into the folder as its bytes come in, held to the size and checksum its
// local header declares. Nothing in the folder is more than a staging copy: the caller deploys
// only after finish(), which it calls once the whole body has arrived and its digest matched.
//
// finish() reads the central directory of the whole archive with the header pass of the
// after-download unpacking (every rule of ZipExtraction.h: names, links held to their bundle,
// special files, sizes), compares its entries with what the stream found (same entries, in the
// same order, same names and sizes), gives files and folders the modes and times the central
// directory records, and makes the links. The stream gives up (and finish() empties the folder
// and unpacks the whole archive after the fact with unpackZipArchive) whenever the local
// headers alone cannot decide: an entry whose sizes follow its data (a data descriptor), an
// encrypted entry, another compression method, a name that is not plain ASCII nor marked as
// UTF-8, a name the archive gives twice, bytes before the first local header, entries the
// central directory does not list as the stream found them, a body that starts again, and every
// failure while unpacking (a damaged entry, a name that would leave the folder, a full disk):
// the after-download unpacking then gives the answer and the error, as it would have alone.
//
// Bounds while streaming: every file is made below the folder with no symbolic link followed
// (the stream makes none; links come only in finish()), created exclusively, never written past
// its declared size; the declared sizes, rounded to blocks, with the margin and the bytes the body
// itself will still take, must fit the space free when the stream began, else it gives up before
// writing the entry that does not fit. Memory: a worker holds a block of its file at a time.
//
// Threads: bodyWritten(), bodyRestarted() and bodyEnded() from any thread (a download's); finish()
// and cancel() from one thread, once. The destructor cancels and joins every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/System/ZipExtraction.h"

namespace sys {

class StreamingZipExtraction {
 public:
  // bodyPath: the file the archive is written to, from its first byte (opened once its first
  // bytes are there); folder: an empty folder to unpack into; bodyBytes: the archive's length
  // when known (else -1), kept free beside what is unpacked.
  StreamingZipExtraction(std::string bodyPath, std::string folder, std::int64_t bodyBytes,
                         ZipExtractionOptions options = {});
  ~StreamingZipExtraction();
  StreamingZipExtraction(const StreamingZipExtraction&) = delete;
  StreamingZipExtraction& operator=(const StreamingZipExtraction&) = delete;

  // The file holds the archive's first bytes bytes.
  void bodyWritten(std::int64_t bytes);
  // The file was emptied to start again: the stream gives up (finish() unpacks after the fact).
  void bodyRestarted();
  // No more bytes come: the workers finish what has arrived.
  void bodyEnded();
  // The whole archive, verified, is at archivePath: completes the unpacking into folder (or
  // unpacks it anew, see above). Null on success; the errors of unpackZipArchive otherwise,
  // and whatever was written stays in folder for the caller to remove.
  foundation::ErrorPtr finish(const std::string& archivePath);
  // The body will not be used: every thread stops; what was written stays in folder.
  void cancel();
  // Why the stream gave up, or empty when finish() used what it unpacked.
  std::string fallbackReason() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sys
