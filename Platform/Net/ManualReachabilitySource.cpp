#include "Platform/Net/ManualReachabilitySource.h"

namespace net {

ManualReachabilitySource::ManualReachabilitySource(ReachabilityStatus initial)
    : status_(initial),
      queue_(std::make_unique<dispatch::SerialQueue>("net.reachability.manual")) {}

// The queue goes first: reports already queued run while the handler still exists.
ManualReachabilitySource::~ManualReachabilitySource() {
  queue_.reset();
}

void ManualReachabilitySource::start(StatusHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  started_ = true;
  report(status_);
}

ReachabilityStatus ManualReachabilitySource::currentStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void ManualReachabilitySource::setStatus(ReachabilityStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
  if (started_) report(status);
}

// Called with mutex_ held, so reports queue in the order the statuses were set.
void ManualReachabilitySource::report(ReachabilityStatus status) {
  queue_->async([this, status] {
    StatusHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(status);
  });
}

}  // namespace net
