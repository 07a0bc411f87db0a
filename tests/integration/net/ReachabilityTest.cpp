// Reachability sources: the stand-in tests drive, and the routing-table watch, both on this
// machine's table and in a network namespace of its own where routes can be added and removed.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Net/ManualReachabilitySource.h"
#include "Platform/Net/NetlinkReachabilitySource.h"
#include "tests/support/Sandbox.h"

namespace {

using namespace std::chrono_literals;
using net::ReachabilityStatus;

class StatusRecorder {
 public:
  net::ReachabilitySource::StatusHandler handler() {
    return [this](ReachabilityStatus status) {
      std::lock_guard lock(mutex_);
      statuses_.push_back(status);
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  // Waits until count reports have arrived; returns all reports so far.
  std::vector<ReachabilityStatus> waitFor(std::size_t count,
                                          std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= count; });
    return statuses_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReachabilityStatus> statuses_;
  std::vector<std::thread::id> threads_;
};

TEST(ManualReachabilitySource, ReportsEverySetStatusInOrderOnItsOwnThread) {
  StatusRecorder rec;
  net::ManualReachabilitySource source(net::ReachabilityStatusNotReachable);
  source.setStatus(net::ReachabilityStatusLocalNetwork);  // before start: only made current
  source.start(rec.handler());
  for (ReachabilityStatus s : {0L, 0L, 2L, 7L}) source.setStatus(s);
  EXPECT_EQ(rec.waitFor(5), (std::vector<ReachabilityStatus>{2, 0, 0, 2, 7}));
  EXPECT_EQ(source.currentStatus(), 7);
  for (auto id : rec.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(NetlinkReachabilitySource, ReportsThisMachinesDefaultRouteOnceAtStart) {
  std::string routes;
  if (testsupport::run("ip route show default; ip -6 route show default", &routes) != 0) {
    GTEST_SKIP() << "the ip tool is needed to read the routing table independently";
  }
  const ReachabilityStatus expected = routes.find("default") != std::string::npos
                                          ? net::ReachabilityStatusLocalNetwork
                                          : net::ReachabilityStatusNotReachable;
  StatusRecorder rec;
  net::NetlinkReachabilitySource source;
  EXPECT_EQ(source.currentStatus(), expected);
  source.start(rec.handler());
  EXPECT_EQ(rec.waitFor(1), std::vector<ReachabilityStatus>{expected});
  EXPECT_NE(rec.threads().at(0), std::this_thread::get_id());
}

// A fresh network namespace has no routes; the test adds and removes default routes there and
// expects one report per change of status, none for changes that keep it.
TEST(NetlinkReachabilitySource, FollowsDefaultRouteChanges) {
  bool isolated = false;
  std::vector<ReachabilityStatus> seen;
  std::vector<ReachabilityStatus> afterLinkUp;
  // Namespaces belong to threads: this one, the commands it runs and the source it creates
  // (with the source's own thread) all see the private routing table.
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    isolated = true;
    StatusRecorder rec;
    net::NetlinkReachabilitySource source;
    source.start(rec.handler());
    rec.waitFor(1);
    auto step = [&](const std::string& command, std::size_t reports,
                    std::chrono::milliseconds wait = 5s) {
      EXPECT_EQ(testsupport::run(command + " 2>&1"), 0) << command;
      return rec.waitFor(reports, wait);
    };
    // Bringing the loopback up changes links and local routes, not the default route: no
    // report may follow within well over the source's settling time.
    afterLinkUp = step("ip link set lo up", 2, 1s);
    step("ip route add default dev lo", 2);
    step("ip route del default", 3);
    step("ip -6 route add default dev lo", 4);
    seen = step("ip -6 route del default dev lo", 5);
  }).join();
  if (!isolated) GTEST_SKIP() << "no network namespace can be made here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(afterLinkUp, std::vector<ReachabilityStatus>{0});
  EXPECT_EQ(seen, (std::vector<ReachabilityStatus>{0, 2, 0, 2, 0}));
}

}  // namespace
