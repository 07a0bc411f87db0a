// NPNetworkHelper: the process-wide network monitor.
//
// It turns every report of the reachability source into one notification on the local default
// notification centre, posted on the main thread with no sender and no user information:
// status 1 or 2 -> "NPNetworkReachableNotification", -1 or 0 ->
// "NPNetworkNotReachableNotification", any other value -> none (one log line). It keeps no status
// of its own and filters nothing: a repeated status posts again. The first report arrives
// asynchronously, never from inside sharedInstance(), so observers registered right after creation
// receive it.
#pragma once

#include <memory>

#include "Platform/Net/ReachabilitySource.h"

inline constexpr const char* NPNetworkReachableNotification = "NPNetworkReachableNotification";
inline constexpr const char* NPNetworkNotReachableNotification =
    "NPNetworkNotReachableNotification";

class NPNetworkHelper {
 public:
  // The one monitor of the process, created and started on the first call (any thread).
  static std::shared_ptr<NPNetworkHelper> sharedInstance();
  // A monitor on a source of the caller's (tests); init() uses the default-route watch.
  static std::shared_ptr<NPNetworkHelper> initWithSource(
      std::shared_ptr<net::ReachabilitySource> source);
  static std::shared_ptr<NPNetworkHelper> init();

  void startMonitor();
  std::shared_ptr<net::ReachabilitySource> reachabilityManager() const {
    return reachabilityManager_;
  }
  void setReachabilityManager(std::shared_ptr<net::ReachabilitySource> m) {
    reachabilityManager_ = std::move(m);
  }

  // What one status report does, on the main thread.
  static void handleStatus(net::ReachabilityStatus status);

  explicit NPNetworkHelper(std::shared_ptr<net::ReachabilitySource> source)
      : reachabilityManager_(std::move(source)) {}

 private:
  std::shared_ptr<net::ReachabilitySource> reachabilityManager_;
};
