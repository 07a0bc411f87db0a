/*
 * Runs an HTTP server on a background thread for as long as its object lives, on a free loopback
 * port chosen by the system. The constructor registers the routes, binds and then starts the
 * accept loop; the destructor first wakes handlers blocked in stall, then stops the server and
 * joins. Two helpers clear proxy variables and find a port that refuses connections.
 */
#include "tests/integration/net/LocalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace nettest {

LocalServer::LocalServer(const std::function<void(httplib::Server&)>& routes,
                         std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
  // An idle kept-alive connection occupies a worker until this limit, in seconds, and would hold
  // up the join.
  server_->set_keep_alive_timeout(1);
  routes(*server_);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("cannot bind a local test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens already (connections queue); wait until the accept loop runs too.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a handler about to sleep in stall cannot miss the wake-up.
    ending_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LocalServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalServer::stall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  released_.wait_for(lock, timeout, [this] { return ending_; });
}

void clearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY"}) {
    unsetenv(name);
  }
}

int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one, which getsockname reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);  // bound but never listening: connections to it are refused
  return ntohs(address.sin_port);
}

}  // namespace nettest
