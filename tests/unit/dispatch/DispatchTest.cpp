// The serial queue and the run-loop main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"

namespace {

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    dispatch::SerialQueue queue("test");
    EXPECT_EQ(queue.label(), "test");
    for (int i = 0; i < 100; ++i) {
      queue.async([&, i] {
        // fetch_add returns the count before the increment, so anything but 0 means another block
        // was still between its two counter steps.
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    bool onQueue = false;
    // sync returns once its block has run, and the 100 earlier blocks run ahead of it.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    // These may still be waiting when the scope ends, so a count of 110 needs the destructor to
    // run them.
    for (int i = 100; i < 110; ++i) queue.async([&, i] { order.push_back(i); });
  }  // destruction runs what is queued, then joins
  ASSERT_EQ(order.size(), 110u);
  for (int i = 0; i < 110; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

// An owner whose last reference is held by work on its own queue.
struct Owner : std::enable_shared_from_this<Owner> {
  dispatch::SerialQueue queue{"owner"};
  std::promise<void>* destroyed = nullptr;
  ~Owner() { destroyed->set_value(); }
  void work(std::promise<void>* after) {
    auto self = shared_from_this();
    // The captured self keeps the owner alive until the block is destroyed, so the queue's
    // destructor can run on the very thread it would otherwise join.
    queue.async([self, after] { after->set_value(); });
  }
};

TEST(SerialQueue, LastReferenceDroppedOnItsOwnQueue) {
  std::promise<void> ran, destroyed;
  {
    auto owner = std::make_shared<Owner>();
    owner->destroyed = &destroyed;
    owner->work(&ran);
  }  // the queued block now holds the only reference
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(RunLoopMainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
  auto& main = static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
  ASSERT_TRUE(main.isMainThread());
  bool ranOnMain = false;
  bool returned = false;
  std::thread worker([&] {
    main.sync([&] { ranOnMain = main.isMainThread(); });
    main.async([&] { returned = true; });
  });
  // The worker's sync blocks until the main thread runs its block, so the main thread must pump
  // the queue before it joins; joining first would deadlock.
  EXPECT_TRUE(main.runUntil([&] { return returned; }, std::chrono::seconds(5)));
  worker.join();
  EXPECT_TRUE(ranOnMain);

  int direct = 0;
  main.sync([&] { ++direct; });  // on the main thread: runs at once
  EXPECT_EQ(direct, 1);
  EXPECT_FALSE(main.runUntil([] { return false; }, std::chrono::milliseconds(20)));
  main.async([&] { ++direct; });
  main.async([&] { ++direct; });
  // drain() reports how many blocks it ran, here 2, which takes the counter from 1 to 3.
  EXPECT_EQ(main.drain(), 2);
  EXPECT_EQ(direct, 3);
}

}  // namespace
