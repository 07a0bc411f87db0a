// Reachability from the kernel's routing table: status 2 while an IPv4 or IPv6 default route
// exists, 0 while none does, -1 when the table cannot be read.
//
// A usable default route is a unicast route to 0.0.0.0/0 or ::/0 in any table but the local
// one, whose link is not down. The source subscribes to route and link changes on a netlink
// routing socket (NETLINK_ROUTE), waits for a burst of changes to settle (a route being
// replaced must not read as "offline, online again"), re-reads the table and reports when the
// status differs from the last report.
//
// Threads: as ReachabilitySource; the watch runs on a thread this object owns.
#pragma once

#include <thread>

#include "Platform/Net/ReachabilitySource.h"

namespace net {

class NetlinkReachabilitySource : public ReachabilitySource {
 public:
  NetlinkReachabilitySource();
  ~NetlinkReachabilitySource() override;
  NetlinkReachabilitySource(const NetlinkReachabilitySource&) = delete;
  NetlinkReachabilitySource& operator=(const NetlinkReachabilitySource&) = delete;

  void start(StatusHandler handler) override;
  // Reads the routing table on the calling thread.
  ReachabilityStatus currentStatus() const override;

 private:
  void watch(int subscription, StatusHandler handler);

  int stopEvent_;  // an eventfd that wakes the watch thread to end it
  std::thread thread_;
};

}  // namespace net
