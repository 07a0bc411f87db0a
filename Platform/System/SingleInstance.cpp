#include "Platform/System/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SearchPaths.h"

namespace sys {

namespace {

constexpr std::string_view kRequest = "activate";
constexpr std::string_view kAnswer = "ok";
constexpr int kClientTimeoutMs = 2000;
// Shorter than the client's limit, since connections are served one at a time: a silent one holds
// up the next client for 1 s of the 2 s it waits.
constexpr int kListenerReadTimeoutMs = 1000;
constexpr auto kLockRetry = std::chrono::milliseconds(50);

foundation::ErrorPtr socketError(int err, const std::string& bundleIdentifier,
                                 const std::string& why = {}) {
  return foundation::Error::make(foundation::NSPOSIXErrorDomain, err,
                                 {{foundation::NSLocalizedDescriptionKey,
                                   "Cannot listen for activation of " + bundleIdentifier + ": " +
                                       (why.empty() ? std::string(std::strerror(err)) : why)}});
}

// The identifier names files: one plain component.
bool usableName(const std::string& bundleIdentifier) {
  return !bundleIdentifier.empty() && bundleIdentifier.find('/') == std::string::npos &&
         bundleIdentifier != "." && bundleIdentifier != "..";
}

// The runtime folder, opened without following a link and checked on the descriptor itself:
// ours, and closed to everybody else (group and other bits alike). Invalid, with errno and *why,
// otherwise.
FileDescriptor openRuntimeFolder(std::string* why = nullptr) {
  std::string notice;
  const auto folder = foundation::SearchPaths::runtimeDirectory(&notice);
  if (!folder) {
    if (why) *why = "no runtime folder of this user's own: " + notice;
    errno = EPERM;
    return FileDescriptor();
  }
  FileDescriptor fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (why) *why = *folder + ": " + std::strerror(errno);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    if (why) *why = *folder + " is not this user's alone";
    errno = EPERM;
    return FileDescriptor();
  }
  return fd;
}

// The address of name inside the opened folder, through the folder's descriptor, so the socket
// is bound in exactly the folder that was checked, however long its path.
std::optional<sockaddr_un> addressIn(int folder, const std::string& name, socklen_t* length) {
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too. With sun_path's 108 bytes on Linux and a one-digit
  // descriptor, the prefix takes 16, ".socket" 7 and the zero 1, which leaves 84 for the
  // identifier.
  if (path.size() + 1 > sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return address;
}

bool peerIsUs(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

// Waits until fd is readable, the time has passed or wakeUp fires; true only for the first.
bool waitReadable(int fd, int wakeUp, int timeoutMs) {
  // The wake-up descriptor is never read, so once written it stays readable and ends every later
  // wait as well. It also wins when both descriptors are ready. A negative wakeUp leaves only fd
  // to be polled.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeUp, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, wakeUp >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    // Any event on fd counts, a hang-up or error included; the caller's next recv or accept then
    // reports what happened.
    return n > 0 && fds[0].revents != 0 && (wakeUp < 0 || fds[1].revents == 0);
  }
}

// The lock file, ours and a plain file, locked for us; invalid with errno otherwise
// (EADDRINUSE when another process holds it after waiting up to wait).
FileDescriptor takeLock(int folder, const std::string& name, std::chrono::milliseconds wait) {
  // O_NONBLOCK: a FIFO planted at the lock's name must not hang the open.
  FileDescriptor lock(
      ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!lock.valid()) return lock;
  struct stat st {};
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EPERM;
    return FileDescriptor();
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return FileDescriptor();
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EADDRINUSE;
      return FileDescriptor();
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  return lock;
}

}  // namespace

bool SingleInstance::activateRunningInstance(const std::string& bundleIdentifier) {
  if (!usableName(bundleIdentifier)) return false;
  FileDescriptor folder = openRuntimeFolder();
  socklen_t length = 0;
  auto address = folder.valid() ? addressIn(folder.get(), bundleIdentifier + ".socket", &length)
                                : std::nullopt;
  if (!address) return false;
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  // Fails both when there is no socket file and when one was left behind with no process listening
  // on it.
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
  // This side has no eventfd to end the wait early, hence -1; only the timeout does.
  if (!waitReadable(socket.get(), -1, kClientTimeoutMs)) return false;
  ssize_t n = ::recv(socket.get(), reply, sizeof reply, 0);
  // The reply must be exactly the two bytes of "ok"; a closed connection (0), an error (-1) or a
  // longer text all count as no answer.
  return n == static_cast<ssize_t>(kAnswer.size()) && std::string_view(reply, n) == kAnswer;
}

std::unique_ptr<SingleInstance> SingleInstance::listen(const std::string& bundleIdentifier,
                                                       std::function<void()> onActivate,
                                                       foundation::ErrorPtr* error,
                                                       std::chrono::milliseconds waitForLock) {
  if (!usableName(bundleIdentifier)) {
    foundation::setError(error, socketError(EINVAL, bundleIdentifier));
    return nullptr;
  }
  std::string why;
  FileDescriptor folder = openRuntimeFolder(&why);
  FileDescriptor lock;
  if (folder.valid()) lock = takeLock(folder.get(), bundleIdentifier + ".lock", waitForLock);
  if (!lock.valid()) {
    const int err = errno;
    if (folder.valid() && err == EPERM) why = bundleIdentifier + ".lock is no plain file of ours";
    foundation::setError(error, socketError(err, bundleIdentifier, why));
    return nullptr;
  }
  // Ours alone now: a socket left by an instance that ended without removing it goes.
  const std::string socketName = bundleIdentifier + ".socket";
  ::unlinkat(folder.get(), socketName.c_str(), 0);
  socklen_t length = 0;
  auto address = addressIn(folder.get(), socketName, &length);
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
      std::make_unique<SingleInstance>(std::move(folder), std::move(lock), std::move(socket),
                                       std::move(wakeUp), socketName, std::move(onActivate));
  instance->thread_ = std::thread([raw = instance.get()] { raw->serve(); });
  return instance;
}

SingleInstance::SingleInstance(FileDescriptor folder, FileDescriptor lock, FileDescriptor socket,
                               FileDescriptor wakeUp, std::string socketName,
                               std::function<void()> onActivate)
    : folder_(std::move(folder)),
      lock_(std::move(lock)),
      socket_(std::move(socket)),
      wakeUp_(std::move(wakeUp)),
      socketName_(std::move(socketName)),
      onActivate_(std::move(onActivate)) {}

// A std::thread destroyed while still joinable ends the process, so the join in stop() must come
// first.
SingleInstance::~SingleInstance() {
  stop();
}

void SingleInstance::stop() {
  // After the first call the thread is no longer joinable, so a second call, or the destructor
  // after stop(), does nothing.
  if (!thread_.joinable()) return;
  // An eventfd takes writes of eight bytes, hence the 64-bit type.
  std::uint64_t one = 1;
  (void)!::write(wakeUp_.get(), &one, sizeof one);
  // The thread must be gone before the socket is reset, because serve() still polls and accepts on
  // that descriptor.
  thread_.join();
  socket_.reset();
  // Before the lock goes, so the socket of a next holder is never removed.
  ::unlinkat(folder_.get(), socketName_.c_str(), 0);
  lock_.reset();
}

void SingleInstance::serve() {
  // Waits without a time limit, so only the eventfd or a failing poll ends the loop; a failed
  // accept or another user's connection just leads to the next wait.
  while (waitReadable(socket_.get(), wakeUp_.get(), -1)) {
    FileDescriptor connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid() && peerIsUs(connection.get())) answer(connection.get());
  }
}

void SingleInstance::answer(int connection) {
  std::string request;
  char buffer[16];
  // A stream may deliver the text in pieces, "acti" and then "vate", so reading goes on until 8
  // bytes are there, with a fresh time limit for each piece.
  while (request.size() < kRequest.size() &&
         waitReadable(connection, wakeUp_.get(), kListenerReadTimeoutMs)) {
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // The whole text must match: a request cut short, or a longer one such as "activated", gets no
  // answer and queues nothing.
  if (request != kRequest) return;
  dispatch::MainQueue::main().async(onActivate_);
  ::send(connection, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
}

}  // namespace sys
