/*
 * Relays reachability reports as local notifications. The factories build a monitor on a source
 * and start it at once; each report then moves from the source's callback to the main queue, where
 * handleStatus picks one of two notification names or none.
 */
#include "Core/Model/NPNetworkHelper.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Net/NetlinkReachabilitySource.h"

std::shared_ptr<NPNetworkHelper> NPNetworkHelper::sharedInstance() {
  static dispatch::OnceFlag once;
  static std::shared_ptr<NPNetworkHelper> instance;
  // Concurrent first calls still create a single monitor.
  dispatch::call_once(once, [] { instance = init(); });
  return instance;
}

std::shared_ptr<NPNetworkHelper> NPNetworkHelper::init() {
  return initWithSource(std::make_shared<net::NetlinkReachabilitySource>());
}

std::shared_ptr<NPNetworkHelper> NPNetworkHelper::initWithSource(
    std::shared_ptr<net::ReachabilitySource> source) {
  auto helper = std::make_shared<NPNetworkHelper>(std::move(source));
  helper->startMonitor();
  return helper;
}

void NPNetworkHelper::startMonitor() {
  // Reports come on the source's thread; observers expect the main thread.
  reachabilityManager_->start([](net::ReachabilityStatus status) {
    dispatch::MainQueue::main().async([status] { handleStatus(status); });
  });
}

void NPNetworkHelper::handleStatus(net::ReachabilityStatus status) {
  NPLogInfo("%s network status:%ld", NP_FUNCTION, status);
  auto& center = foundation::NotificationCenter::defaultCenter();
  switch (status) {
    case net::ReachabilityStatusWideArea:
    case net::ReachabilityStatusLocalNetwork:
      center.post(NPNetworkReachableNotification);
      break;
    case net::ReachabilityStatusUnknown:
    case net::ReachabilityStatusNotReachable:
      center.post(NPNetworkNotReachableNotification);
      break;
    default:
      break;
  }
}
