// Varnish on a free loopback port in front of a backend on 127.0.0.1, as a CDN edge serves a
// static feed: it answers conditional requests and ranges from its cache and asks the backend
// for each object once. Its working folder (-n) is a fresh one of the caller's; it runs without
// a jail as the current user, in the foreground, and is stopped (and waited for) by the
// destructor. For the integration tests and the load benchmark.
#pragma once

#include <sys/types.h>

#include <string>

namespace updatetest {

class VarnishServer {
 public:
  VarnishServer(int backendPort, const std::string& work);
  ~VarnishServer();
  VarnishServer(const VarnishServer&) = delete;
  VarnishServer& operator=(const VarnishServer&) = delete;

  // False when varnishd could not be started; why() says what happened.
  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  bool start(int backendPort, const std::string& work);
  pid_t pid_ = -1;
  int port_ = 0;
  std::string why_;
};

}  // namespace updatetest
