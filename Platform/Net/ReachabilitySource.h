// Where reachability reports come from: a watch of the default route, or a stand-in that tests
// drive.
//
// Status values: -1 cannot be determined, 0 not reachable, 1 reachable over a wide-area link,
// 2 reachable over a local network. A source may report any other value too; receivers must
// cope (the network monitor ignores them).
//
// Threads: start() returns at once; the handler is then called on the source's own thread,
// one call at a time: once soon with the current status, then after every change. Destroying
// the source stops it and waits for that thread, so no call follows the destructor; do not
// destroy a source from inside its handler.
#pragma once

#include <functional>

namespace net {

using ReachabilityStatus = long;
inline constexpr ReachabilityStatus ReachabilityStatusUnknown = -1;
inline constexpr ReachabilityStatus ReachabilityStatusNotReachable = 0;
inline constexpr ReachabilityStatus ReachabilityStatusWideArea = 1;
inline constexpr ReachabilityStatus ReachabilityStatusLocalNetwork = 2;

class ReachabilitySource {
 public:
  using StatusHandler = std::function<void(ReachabilityStatus status)>;

  virtual ~ReachabilitySource() = default;

  // Installs handler and starts reporting. Call once.
  virtual void start(StatusHandler handler) = 0;
  // The status as of now. Any thread.
  virtual ReachabilityStatus currentStatus() const = 0;
};

}  // namespace net
