// A serial work queue: one worker thread runs the submitted blocks one at a time, in submission
// order. The queue owns its thread; destruction runs the blocks already queued, then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dispatch {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  void async(std::function<void()> block);
  // Runs block on the queue and waits for it. Must not be called from the queue itself.
  void sync(const std::function<void()>& block);
  bool isCurrent() const;

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> blocks_;
  bool stopping_ = false;
  std::thread worker_;
};

// A shared background queue for short work that may run concurrently with the caller
// (the platform's global queue). Blocks run one at a time on its own worker.
SerialQueue& globalQueue();

}  // namespace dispatch
