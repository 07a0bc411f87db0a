// A per-user local socket by which another process of the same application asks the running
// one to come to the front: every connection counts as one request.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kit {

class ActivationServer {
 public:
  ~ActivationServer();

  // Binds path (mode 0600). An existing socket that nobody answers on is replaced; a live
  // one, or a file that is not a socket, is left alone and listening fails.
  static std::unique_ptr<ActivationServer> listen(const std::string& path,
                                                  std::function<void()> onRequest);

 private:
  struct Impl;
  explicit ActivationServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
