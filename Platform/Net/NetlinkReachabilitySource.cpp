/*
 * Derives reachability from the kernel's routing table. start() opens a subscription socket and
 * hands it to a watch thread, which reports the status once and then sleeps in poll until
 * something changes. The change messages are drained but not interpreted: they only say when to
 * look, while readRoutingTable() asks for a full dump on a socket of its own. The destructor ends
 * the thread through an eventfd that is polled beside the subscription.
 */
#include "Platform/Net/NetlinkReachabilitySource.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace net {

namespace {

// Quiet time that ends a burst of routing changes, and the longest a burst may delay a report.
constexpr int kSettleMilliseconds = 200;
constexpr auto kMaxSettle = std::chrono::seconds(2);
constexpr std::size_t kReceiveBuffer = 64 * 1024;

// Closes its descriptor on every return path; a negative one, left by a failed open, is held but
// not closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// groups is the bit mask of multicast groups to join; 0 joins none, which suits a socket that only
// asks and reads its reply. The caller owns the returned descriptor; -1 means failure.
int openRouteSocket(unsigned groups) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool isUsableDefaultRoute(const nlmsghdr* message) {
  if (message->nlmsg_type != RTM_NEWROUTE) return false;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
  if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) return false;
  // A prefix length of 0 bits matches every address, which is what makes a route the default.
  // Requiring RTN_UNICAST leaves out blackhole, unreachable and prohibit routes, which lead
  // nowhere.
  if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return false;
  if (route->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) return false;
  // rtm_table has only 8 bits; the RTA_TABLE attribute carries the full table number and, when
  // present, replaces it.
  unsigned table = route->rtm_table;
  int length = static_cast<int>(RTM_PAYLOAD(message));
  for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    if (a->rta_type == RTA_TABLE) std::memcpy(&table, RTA_DATA(a), sizeof table);
  }
  return table != RT_TABLE_LOCAL;
}

// Dumps the routing table of both families and looks for a usable default route.
ReachabilityStatus readRoutingTable() {
  Socket sock(openRouteSocket(0));
  if (sock.get() < 0) return ReachabilityStatusUnknown;
  // Bounds each recv, so a reply that does not come ends as Unknown after two seconds instead of
  // blocking the caller.
  timeval timeout{2, 0};
  setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    rtmsg route;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_UNSPEC;
  if (send(sock.get(), &request, request.header.nlmsg_len, 0) < 0) {
    return ReachabilityStatusUnknown;
  }

  bool found = false;
  std::vector<char> buffer(kReceiveBuffer);
  // A dump may span several datagrams and is complete only at NLMSG_DONE. An error before that
  // gives Unknown, even when a usable route was already seen.
  for (;;) {
    ssize_t n = recv(sock.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReachabilityStatusUnknown;
    int remaining = static_cast<int>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(m, remaining);
         m = NLMSG_NEXT(m, remaining)) {
      if (m->nlmsg_type == NLMSG_DONE) {
        return found ? ReachabilityStatusLocalNetwork : ReachabilityStatusNotReachable;
      }
      if (m->nlmsg_type == NLMSG_ERROR) return ReachabilityStatusUnknown;
      found = found || isUsableDefaultRoute(m);
    }
  }
}

// Reads whatever is queued on the subscription. True when anything arrived, also when the
// kernel dropped messages because we were slow (ENOBUFS): the table must be read again then.
bool drain(int subscription) {
  std::vector<char> buffer(kReceiveBuffer);
  bool any = false;
  for (;;) {
    // The socket itself is blocking; MSG_DONTWAIT lets an empty queue end the loop with an error
    // instead of a wait.
    ssize_t n = recv(subscription, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0 || (n < 0 && errno == ENOBUFS)) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace

NetlinkReachabilitySource::NetlinkReachabilitySource()
    : stopEvent_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NetlinkReachabilitySource::~NetlinkReachabilitySource() {
  // Not joinable when start() was never called. The written count is never read back, so the event
  // stays signalled and the next poll sees it even if the thread is busy reading the table now.
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!write(stopEvent_, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, because the thread polls this descriptor until it returns.
  if (stopEvent_ >= 0) close(stopEvent_);
}

void NetlinkReachabilitySource::start(StatusHandler handler) {
  // Subscribed before the first read of the table, so no change can fall between the two.
  int subscription = openRouteSocket(RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK);
  thread_ = std::thread([this, subscription, handler = std::move(handler)] {
    pthread_setname_np(pthread_self(), "corvane-reach");
    watch(subscription, handler);
  });
}

ReachabilityStatus NetlinkReachabilitySource::currentStatus() const {
  return readRoutingTable();
}

void NetlinkReachabilitySource::watch(int subscriptionFd, StatusHandler handler) {
  // Takes ownership: the subscription is closed when the watch ends.
  Socket subscription(subscriptionFd);
  ReachabilityStatus last = readRoutingTable();
  if (handler) handler(last);

  pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {subscription.get(), POLLIN, 0}};
  // Without a subscription there is nothing to watch: wait only for the end.
  const nfds_t count = subscription.get() >= 0 ? 2 : 1;
  for (;;) {
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (!drain(subscription.get())) continue;
    // Each change restarts the quiet time. Changes at 0, 150 and 300 ms lead to one read at about
    // 500 ms; a steady stream is cut off by the two-second limit, so the report is delayed but not
    // starved.
    const auto settleUntil = std::chrono::steady_clock::now() + kMaxSettle;
    while (std::chrono::steady_clock::now() < settleUntil) {
      int ready = poll(fds, count, kSettleMilliseconds);
      if (ready > 0 && fds[0].revents) return;
      if (ready == 0 || !drain(subscription.get())) break;
    }
    ReachabilityStatus status = readRoutingTable();
    // A route removed and restored within one burst yields the same status as before, so nothing
    // is reported.
    if (status != last && handler) handler(status);
    last = status;
  }
}

}  // namespace net
