// A serial work queue: one worker thread runs the submitted blocks one at a time, in submission
// order. The queue owns its thread; destruction runs the blocks already queued, then joins.
// When the last owner lets go of the queue from inside one of its own blocks (an engine whose
// final reference was held by its queued work), the worker cannot join itself: it then finishes
// the queued blocks and ends on its own, keeping the state it needs alive until it does.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;
  };
  static void run(std::shared_ptr<State> state);

  std::string label_;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

// A shared background queue for short work that may run concurrently with the caller
// (the platform's global queue). Blocks run one at a time on its own worker.
SerialQueue& globalQueue();

}  // namespace dispatch
