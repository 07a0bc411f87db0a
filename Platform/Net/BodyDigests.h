// Internal to Platform/Net: the digests of a download's body, computed on a thread of their own.
//
// The receiving thread hands over each chunk it has written (exchange()) and goes on with a free
// one, so receiving and writing run beside the hashing instead of before it: a download costs
// about as long as its slower half, not the sum. A handful of chunks circulate (the memory stays
// bounded); when all are being hashed, exchange() waits for one. finish() waits for the last
// chunk and gives the hex digests. Without any digest asked for there is no thread, and
// exchange() gives the same chunk back, emptied.
//
// One producer (the download's thread); the hashing thread is joined by finish() or the
// destructor (which drops what is still queued).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Foundation/Digest.h"
#include "Platform/Net/DownloadTask.h"

namespace net::detail {

class BodyDigests {
 public:
  explicit BodyDigests(DownloadOptions options);
  ~BodyDigests();
  BodyDigests(const BodyDigests&) = delete;
  BodyDigests& operator=(const BodyDigests&) = delete;

  // Takes a written chunk to hash; returns an empty chunk to fill next.
  std::vector<char> exchange(std::vector<char> chunk);
  // The digests of every chunk handed over, once all are hashed.
  DownloadDigests finish();

 private:
  void run();
  void stop(bool drop);

  std::optional<foundation::MD5Digest> md5_;
  std::optional<foundation::SHA256Digest> sha256_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> queued_;
  std::vector<std::vector<char>> spare_;
  std::size_t chunks_ = 1;  // in circulation, the producer's own included
  bool ending_ = false;
  bool dropping_ = false;
  std::thread thread_;
};

}  // namespace net::detail
