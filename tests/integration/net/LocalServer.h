// An HTTP server on 127.0.0.1 inside the test process, for answers a static file server cannot
// give: broken connections, stalls, redirects to other schemes, error pages.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nettest {

class LocalServer {
 public:
  // routes registers the handlers; the server listens when the constructor returns.
  explicit LocalServer(
      const std::function<void(httplib::Server&)>& routes,
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
      std::string scheme = "http");
  ~LocalServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // For handlers that play a silent server: waits until the test ends (or timeout passes).
  void stall(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool ending_ = false;
};

// Removes the proxy settings the machine may have, so requests to 127.0.0.1 go there directly.
void clearProxyEnvironment();

// A TCP port on 127.0.0.1 with nothing listening on it.
int closedPort();

}  // namespace nettest
