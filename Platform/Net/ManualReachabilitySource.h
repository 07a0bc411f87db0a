// A reachability source whose status is set by hand: the stand-in tests use to switch the
// network "off" and "on".
//
// Every setStatus() is reported, also a repeat of the same value or a value outside the known
// ones, so a test decides exactly what the receiver sees. Reports are delivered in order on the
// source's own thread, like those of the real source.
#pragma once

#include <memory>
#include <mutex>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Net/ReachabilitySource.h"

namespace net {

class ManualReachabilitySource : public ReachabilitySource {
 public:
  explicit ManualReachabilitySource(ReachabilityStatus initial = ReachabilityStatusLocalNetwork);
  ~ManualReachabilitySource() override;

  void start(StatusHandler handler) override;
  ReachabilityStatus currentStatus() const override;

  // Makes status current and, once started, reports it. Any thread.
  void setStatus(ReachabilityStatus status);

 private:
  void report(ReachabilityStatus status);

  mutable std::mutex mutex_;
  ReachabilityStatus status_;
  StatusHandler handler_;
  bool started_ = false;
  std::unique_ptr<dispatch::SerialQueue> queue_;
};

}  // namespace net
