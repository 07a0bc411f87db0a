/*
 * Hashes a body on a worker thread by circulating buffers: exchange() queues a full one, run()
 * hashes it outside the lock and returns it to the spares, and exchange() hands a spare back. One
 * mutex guards both lists and the ending flags. The digest objects are the worker's until stop()
 * has joined it; only then does finish() read them.
 */
#include "Platform/Net/BodyDigests.h"

#include <pthread.h>

namespace net::detail {

namespace {
constexpr std::size_t kMostChunks = 8;
}

BodyDigests::BodyDigests(DownloadOptions options) {
  if (options.computeMD5) md5_.emplace();
  if (options.computeSHA256) sha256_.emplace();
  if (md5_ || sha256_) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "corvane-digest");
      run();
    });
  }
}

BodyDigests::~BodyDigests() {
  stop(true);
}

std::vector<char> BodyDigests::exchange(std::vector<char> chunk) {
  if (!thread_.joinable()) {
    chunk.clear();
    return chunk;
  }
  std::unique_lock lock(mutex_);
  const std::size_t capacity = chunk.capacity();
  queued_.push_back(std::move(chunk));
  changed_.notify_all();
  // The count starts at 1 for the producer's own buffer, so at most seven more are made before
  // exchange() has to wait.
  if (spare_.empty() && chunks_ < kMostChunks) {
    ++chunks_;
    std::vector<char> fresh;
    fresh.reserve(capacity);
    return fresh;
  }
  changed_.wait(lock, [this] { return !spare_.empty(); });
  std::vector<char> next = std::move(spare_.back());
  spare_.pop_back();
  next.clear();
  return next;
}

void BodyDigests::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
    // When dropping, queued chunks are abandoned; otherwise the loop ends only once the queue is
    // empty.
    if (dropping_ || (queued_.empty() && ending_)) return;
    std::vector<char> chunk = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    if (md5_) md5_->update(chunk.data(), chunk.size());
    if (sha256_) sha256_->update(chunk.data(), chunk.size());
    lock.lock();
    spare_.push_back(std::move(chunk));
    // Both sides wait on this one condition, each with its own predicate.
    changed_.notify_all();
  }
}

void BodyDigests::stop(bool drop) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    dropping_ = drop;
  }
  changed_.notify_all();
  thread_.join();
}

DownloadDigests BodyDigests::finish() {
  stop(false);
  DownloadDigests digests;
  if (md5_) digests.md5 = foundation::MD5Digest::hexString(md5_->finish());
  if (sha256_) digests.sha256 = foundation::SHA256Digest::hexString(sha256_->finish());
  return digests;
}

}  // namespace net::detail
