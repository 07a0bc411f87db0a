// The main queue: where all user-interface work and every engine callback runs.
//
// The engine sees only this interface. The window layer installs an implementation on its event
// loop; tools and tests install the RunLoopMainQueue below and pump it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dispatch {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Queues block for the main thread and returns at once.
  virtual void async(std::function<void()> block) = 0;
  // Queues block and waits until it has run; called from the main thread it runs block at once.
  virtual void sync(std::function<void()> block);
  virtual bool isMainThread() const = 0;

  // The installed main queue (a RunLoopMainQueue bound to the first caller's thread when none).
  static MainQueue& main();
  static void install(std::shared_ptr<MainQueue> queue);
};

// A main queue for tools and tests: blocks wait in a list until the main thread runs them.
class RunLoopMainQueue : public MainQueue {
 public:
  RunLoopMainQueue();  // the constructing thread is the main thread
  void async(std::function<void()> block) override;
  bool isMainThread() const override;

  // Runs queued blocks until stop() or until the deadline passes; returns false on time-out.
  bool run(std::chrono::milliseconds timeout = std::chrono::hours(24));
  // Runs until predicate() holds (checked after each block) or the time-out passes.
  bool runUntil(const std::function<bool()>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Runs the blocks queued now, without waiting; returns how many ran.
  int drain();
  void stop();

 private:
  std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> blocks_;
  bool stopped_ = false;
};

}  // namespace dispatch
