/*
 * Holds the process-wide main queue and the pumped version of it. async appends to a list guarded
 * by a mutex; run, runUntil and drain take blocks out under the lock but call them without it, so
 * a block may itself queue more work or call stop.
 */
#include "Platform/Dispatch/MainQueue.h"

#include <future>

namespace dispatch {

namespace {
std::mutex installMutex;
std::shared_ptr<MainQueue> installed;
}  // namespace

void MainQueue::sync(std::function<void()> block) {
  // Waiting here would deadlock: the main thread is the one that has to run the block.
  if (isMainThread()) {
    block();
    return;
  }
  std::promise<void> done;
  async([&] {
    block();
    done.set_value();
  });
  done.get_future().wait();
}

MainQueue& MainQueue::main() {
  std::lock_guard lock(installMutex);
  if (!installed) installed = std::make_shared<RunLoopMainQueue>();
  return *installed;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
  std::lock_guard lock(installMutex);
  // Releases the previous queue, so a reference obtained from main() must not be kept across this
  // call. After installing null, the next main() makes a new RunLoopMainQueue.
  installed = std::move(queue);
}

RunLoopMainQueue::RunLoopMainQueue() : mainThread_(std::this_thread::get_id()) {}

void RunLoopMainQueue::async(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  cv_.notify_all();
}

bool RunLoopMainQueue::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

bool RunLoopMainQueue::run(std::chrono::milliseconds timeout) {
  return runUntil([] { return false; }, timeout);
}

bool RunLoopMainQueue::runUntil(const std::function<bool()>& predicate,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  {
    std::lock_guard lock(mutex_);
    // Forgets a stop() made before this run began.
    stopped_ = false;
  }
  if (predicate()) return true;
  for (;;) {
    std::function<void()> block;
    {
      std::unique_lock lock(mutex_);
      // The condition is also tested at the deadline, so false means the list was empty then;
      // blocks already queued still run past it.
      if (!cv_.wait_until(lock, deadline, [this] { return stopped_ || !blocks_.empty(); }))
        return false;
      // A stop goes ahead of queued blocks, which stay for the next run. It also returns true, so
      // true alone doesn't prove that the predicate holds.
      if (stopped_) {
        stopped_ = false;
        return true;
      }
      block = std::move(blocks_.front());
      blocks_.pop_front();
    }
    block();
    if (predicate()) return true;
  }
}

int RunLoopMainQueue::drain() {
  std::deque<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    // Blocks queued by the ones running now land in the emptied list and wait for the next call,
    // so drain ends even when a block queues itself again.
    now.swap(blocks_);
  }
  for (auto& b : now) b();
  return static_cast<int>(now.size());
}

void RunLoopMainQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace dispatch
