#include "Platform/System/SingleInstance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "Platform/Dispatch/MainQueue.h"

namespace sys {

namespace {

constexpr std::string_view kRequest = "activate";
constexpr std::string_view kAnswer = "ok";
constexpr int kClientTimeoutMs = 2000;
constexpr int kListenerReadTimeoutMs = 1000;

std::optional<sockaddr_un> addressFor(const std::string& bundleIdentifier, socklen_t* length) {
  std::string name = bundleIdentifier + "." + std::to_string(::getuid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return std::nullopt;
  // sun_path[0] stays NUL: the abstract namespace. The name is not NUL-terminated.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

bool peerIsUs(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

foundation::ErrorPtr socketError(int err, const std::string& bundleIdentifier) {
  return foundation::Error::make(
      foundation::NSPOSIXErrorDomain, err,
      {{foundation::NSLocalizedDescriptionKey,
        "Cannot listen for activation of " + bundleIdentifier + ": " + std::strerror(err)}});
}

// Waits until fd is readable, the time has passed or wakeUp fires; true only for the first.
bool waitReadable(int fd, int wakeUp, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeUp, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, wakeUp >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && fds[0].revents != 0 && (wakeUp < 0 || fds[1].revents == 0);
  }
}

}  // namespace

bool SingleInstance::activateRunningInstance(const std::string& bundleIdentifier) {
  socklen_t length = 0;
  auto address = addressFor(bundleIdentifier, &length);
  if (!address) return false;
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), length) != 0) {
    return false;
  }
  if (!peerIsUs(socket.get())) return false;
  if (::send(socket.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kRequest.size())) {
    return false;
  }
  ::shutdown(socket.get(), SHUT_WR);
  char reply[8];
  if (!waitReadable(socket.get(), -1, kClientTimeoutMs)) return false;
  ssize_t n = ::recv(socket.get(), reply, sizeof reply, 0);
  return n == static_cast<ssize_t>(kAnswer.size()) && std::string_view(reply, n) == kAnswer;
}

std::unique_ptr<SingleInstance> SingleInstance::listen(const std::string& bundleIdentifier,
                                                       std::function<void()> onActivate,
                                                       foundation::ErrorPtr* error) {
  socklen_t length = 0;
  auto address = addressFor(bundleIdentifier, &length);
  if (!address) {
    foundation::setError(error, socketError(ENAMETOOLONG, bundleIdentifier));
    return nullptr;
  }
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  FileDescriptor wakeUp(::eventfd(0, EFD_CLOEXEC));
  if (!socket.valid() || !wakeUp.valid() ||
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), length) != 0 ||
      ::listen(socket.get(), 8) != 0) {
    foundation::setError(error, socketError(errno, bundleIdentifier));
    return nullptr;
  }
  auto instance =
      std::make_unique<SingleInstance>(std::move(socket), std::move(wakeUp), std::move(onActivate));
  instance->thread_ = std::thread([raw = instance.get()] { raw->serve(); });
  return instance;
}

SingleInstance::SingleInstance(FileDescriptor socket, FileDescriptor wakeUp,
                               std::function<void()> onActivate)
    : socket_(std::move(socket)), wakeUp_(std::move(wakeUp)), onActivate_(std::move(onActivate)) {}

SingleInstance::~SingleInstance() {
  stop();
}

void SingleInstance::stop() {
  if (!thread_.joinable()) return;
  std::uint64_t one = 1;
  (void)!::write(wakeUp_.get(), &one, sizeof one);
  thread_.join();
  socket_.reset();
}

void SingleInstance::serve() {
  while (waitReadable(socket_.get(), wakeUp_.get(), -1)) {
    FileDescriptor connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid() && peerIsUs(connection.get())) answer(connection.get());
  }
}

void SingleInstance::answer(int connection) {
  std::string request;
  char buffer[16];
  while (request.size() < kRequest.size() &&
         waitReadable(connection, wakeUp_.get(), kListenerReadTimeoutMs)) {
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  if (request != kRequest) return;
  dispatch::MainQueue::main().async(onActivate_);
  ::send(connection, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
}

}  // namespace sys
