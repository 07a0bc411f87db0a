// nginx serving a folder on a free loopback port, with a configuration of its own in a fresh
// folder (no system configuration, log or pid file is touched). Files ending in ".ini" of 1 KiB
// or more are sent gzip-compressed to clients that accept it. For the integration run and the
// benchmarks. Starts in the constructor and stops (and is waited for) in the destructor.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace updatetest {

class NginxServer {
 public:
  // Serving over TLS with this certificate chain and key (PEM files). Beside it a plain-HTTP
  // server of the same folder listens on plainPort(), and "/to-plain-http/<path>" on the TLS
  // one redirects (302) to "<path>" on the plain one.
  struct TLS {
    std::string certificate;
    std::string key;
  };

  // root: the folder served; work: a folder for the configuration, logs and temporary files.
  NginxServer(const std::string& root, const std::string& work,
              std::optional<TLS> tls = std::nullopt);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // False when nginx could not be started; why() then says what happened.
  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  int plainPort() const { return plainPort_; }
  // http://, or https:// with TLS.
  std::string url(const std::string& path) const;
  // One line per answered request, "<status> <body bytes sent> "<Range asked>"", as far as
  // nginx has written them (it writes each line when the request ends).
  std::vector<std::string> accessLog() const;

 private:
  bool start(const std::string& root, const std::string& work);
  std::optional<TLS> tls_;
  std::string work_;
  pid_t pid_ = -1;
  int port_ = 0;
  int plainPort_ = 0;
  std::string why_;
};

}  // namespace updatetest
