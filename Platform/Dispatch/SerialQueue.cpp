/*
 * Runs blocks in order on one worker thread. The mutex, list and stop flag live in a State shared
 * by queue object and worker, so the worker can outlive the object when it is detached.
 */
#include "Platform/Dispatch/SerialQueue.h"

#include <future>

namespace dispatch {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
  worker_ = std::thread(&SerialQueue::run, state_);
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex, so the worker can't miss the change between testing its condition and
    // going to sleep.
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (!worker_.joinable()) return;
  if (isCurrent()) {
    worker_.detach();  // see the header: the worker ends by itself after the queued blocks
  } else {
    worker_.join();
  }
}

void SerialQueue::async(std::function<void()> block) {
  {
    std::lock_guard lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
  }
  state_->cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
  std::promise<void> done;
  // Capturing by reference works because this frame waits until the block has run. On the worker
  // itself that wait would never end.
  async([&] {
    block();
    done.set_value();
  });
  done.get_future().wait();
}

bool SerialQueue::isCurrent() const {
  return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> block;
    {
      std::unique_lock lock(state->mutex);
      state->cv.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
      // An empty list after the wait means stopping is set; while blocks remain they are still
      // run.
      if (state->blocks.empty()) return;  // stopping and drained
      block = std::move(state->blocks.front());
      state->blocks.pop_front();
    }
    block();
    block = nullptr;  // release what the block held while the queue is still whole
  }
}

SerialQueue& globalQueue() {
  static SerialQueue queue("global");
  return queue;
}

}  // namespace dispatch
