/*
 * Listens on a Unix socket and calls onRequest once for each accepted connection, without reading
 * or sending a byte. The static listen() does the whole setup and returns null when a step fails;
 * after that a notifier on Qt's event loop wakes the accept loop, and destruction ends the watch,
 * closes the socket and removes its path.
 */
#include "Platform/Kit/Internal/ActivationServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>

namespace kit {

struct ActivationServer::Impl {
  int fd = -1;
  std::string path;
  std::function<void()> onRequest;
  std::unique_ptr<QSocketNotifier> notifier;

  ~Impl() {
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    notifier.reset();
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.c_str());
    }
  }
};

namespace {

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with a sun_path of 108 bytes the longest path is 107.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a process answers on the socket at path.
bool someoneListens(const sockaddr_un& addr) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  return live;
}

}  // namespace

ActivationServer::ActivationServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ActivationServer::~ActivationServer() = default;

std::unique_ptr<ActivationServer> ActivationServer::listen(const std::string& path,
                                                           std::function<void()> onRequest) {
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return nullptr;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() || someoneListens(addr)) return nullptr;
    ::unlink(path.c_str());
  }
  auto impl = std::make_unique<Impl>();
  impl->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->fd < 0) return nullptr;
  // Made inaccessible to others from the start, then given exactly read and write for us.
  const mode_t old = ::umask(077);
  const bool bound = ::bind(impl->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(impl->fd, 4) != 0) {
    ::close(impl->fd);
    impl->fd = -1;
    if (bound) ::unlink(path.c_str());
    return nullptr;
  }
  impl->path = path;
  impl->onRequest = std::move(onRequest);
  impl->notifier = std::make_unique<QSocketNotifier>(impl->fd, QSocketNotifier::Read);
  // The raw pointer stays good when impl is moved, because the object itself stays in place, and
  // the connection ends with the notifier that Impl owns.
  Impl* raw = impl.get();
  QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [raw] {
    // One wake-up may stand for several waiting clients: with two, onRequest runs twice, and the
    // third accept4 fails on the non-blocking socket and ends the loop.
    for (;;) {
      const int client = ::accept4(raw->fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      ::close(client);
      if (raw->onRequest) raw->onRequest();
    }
  });
  return std::unique_ptr<ActivationServer>(new ActivationServer(std::move(impl)));
}

}  // namespace kit
