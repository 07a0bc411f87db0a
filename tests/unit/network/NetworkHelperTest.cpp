// The network monitor turns each reachability report into one notification on the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "Core/Model/NPNetworkHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Net/ManualReachabilitySource.h"

namespace {

// Feeds a network monitor from a reachability source set by hand and checks which notifications
// reach the main thread. The fixture observes both notification names and records each arrival as
// a short text in seen. Posts are delivered through the main loop, so a test sets a status, calls
// pumpFor and only then expects new entries in that list.
dispatch::RunLoopMainQueue& mainLoop() {
  // The cast is unchecked, so the process's main queue has to be a RunLoopMainQueue.
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

class NetworkMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {NPNetworkReachableNotification, NPNetworkNotReachableNotification}) {
      // The observer captures this, so its token is kept and removed in TearDown; the default
      // center outlives the fixture and could otherwise call into a destroyed object.
      tokens.push_back(center.addObserver(name, [this](const foundation::Notification& n) {
        EXPECT_TRUE(mainLoop().isMainThread());
        EXPECT_EQ(n.object, nullptr);
        EXPECT_TRUE(n.userInfo.empty());
        seen.push_back(n.name == NPNetworkReachableNotification ? "reachable" : "not reachable");
      }));
    }
  }
  void TearDown() override {
    for (auto t : tokens) foundation::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // Pumps the main loop until n notifications arrived (or a little longer when none are due).
  void pumpFor(std::size_t n) {
    mainLoop().runUntil([&] { return seen.size() >= n; }, std::chrono::seconds(5));
    // This extra run gives a surplus notification time to arrive and spoil the exact comparison.
    // With n = 0 the condition above already holds, so this is the real wait.
    mainLoop().runUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  std::vector<foundation::NotificationCenter::Token> tokens;
  std::vector<std::string> seen;
};

TEST_F(NetworkMonitor, EachStatusPostsItsNotificationUnfiltered) {
  auto source = std::make_shared<net::ManualReachabilitySource>();
  source->setStatus(2);  // the state before monitoring starts: reported once after start
  auto monitor = NPNetworkHelper::initWithSource(source);
  EXPECT_TRUE(seen.empty());  // never from inside creation
  pumpFor(1);
  ASSERT_EQ(seen, std::vector<std::string>{"reachable"});

  // 0 and -1 count as not reachable, 1 and 2 as reachable. The repeated 2 is reported again, so
  // five values plus the first report make six entries.
  for (net::ReachabilityStatus s : {0, 2, 2, -1, 1}) source->setStatus(s);
  pumpFor(6);
  EXPECT_EQ(seen, (std::vector<std::string>{"reachable", "not reachable", "reachable", "reachable",
                                            "not reachable", "reachable"}));
}

TEST_F(NetworkMonitor, UnknownValuesAreLoggedOnly) {
  auto source = std::make_shared<net::ManualReachabilitySource>();
  auto monitor = NPNetworkHelper::initWithSource(source);
  // The report of the initial status is taken and cleared first, so seen can only fill again
  // because of the 7.
  pumpFor(1);
  seen.clear();
  foundation::ScopedLogCapture log;
  source->setStatus(7);
  pumpFor(0);
  EXPECT_TRUE(seen.empty());
  auto messages = log.messages();
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "NPNetworkHelper::handleStatus network status:7"),
      messages.end())
      << ::testing::PrintToString(messages);
}

TEST_F(NetworkMonitor, SharedInstanceIsOneMonitor) {
  EXPECT_EQ(NPNetworkHelper::sharedInstance(), NPNetworkHelper::sharedInstance());
  EXPECT_TRUE(NPNetworkHelper::sharedInstance()->reachabilityManager());
}

}  // namespace
