// corvane-feed serve DIR [--port N]: serves a feed folder over HTTP on 127.0.0.1, to try a feed
// locally (point the installer's TestConfigsFilePath file or AppUpdateURL at it).
//
// Only GET and HEAD of regular files below DIR are answered; paths that would leave DIR (a ".."
// step, also percent-encoded, or a link pointing out) are refused. --port 0 (the default) takes
// a free port. The first line on standard output is the address, "http://127.0.0.1:PORT/", so a
// script can read it. Runs until SIGINT or SIGTERM. Exit 0 after a signal, 1 when the folder or
// the port cannot be used, 2 on usage.
//
// Like a static file server (and a CDN in front of one) every file is answered with an ETag (its
// size and modification time) and Last-Modified; If-None-Match and If-Modified-Since give 304
// when the file is unchanged; "Range: bytes=..." (one range) gives 206 with Content-Range, or
// 416 when it lies beyond the file, and If-Range turns the range into the whole file (200) once
// the file changed.
//
// Bodies go from the page cache to the socket with sendfile(2): a package is never copied
// through this process. One thread per connection (kept alive between requests); all of them
// are joined before the command returns.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Foundation/FileManager.h"
#include "tools/corvane-feed/Commands.h"

namespace {

constexpr std::size_t kMostHeaderBytes = 16 * 1024;
constexpr std::size_t kSendChunk = 1 << 30;

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The request target's path, decoded, as a path below the folder; absent when it is malformed or
// would climb out.
std::optional<std::string> relativePath(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with('/')) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      decoded += target[i];
      continue;
    }
    if (i + 2 >= target.size() || hexDigit(target[i + 1]) < 0 || hexDigit(target[i + 2]) < 0)
      return std::nullopt;
    decoded += static_cast<char>(hexDigit(target[i + 1]) * 16 + hexDigit(target[i + 2]));
    i += 2;
  }
  std::string out;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string contentType(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "ini") return "text/plain; charset=utf-8";
  if (ext == "zip") return "application/zip";
  if (ext == "json") return "application/json";
  if (ext == "xml") return "application/xml";
  return "application/octet-stream";
}

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), the same in every locale.
std::string httpDate(time_t when) {
  tm t{};
  ::gmtime_r(&when, &t);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::optional<time_t> parseHttpDate(const std::string& text) {
  char day[4] = {}, month[4] = {};
  tm t{};
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &t.tm_mday, month, &t.tm_year,
                  &t.tm_hour, &t.tm_min, &t.tm_sec) != 7)
    return std::nullopt;
  for (int m = 0; m < 12; ++m) {
    if (std::string_view(month) == kMonths[m]) {
      t.tm_mon = m;
      t.tm_year -= 1900;
      return ::timegm(&t);
    }
  }
  return std::nullopt;
}

// The value of the first header field of that name in a request head, without surrounding
// blanks.
std::optional<std::string> headerValue(const std::string& head, const std::string& lowerHead,
                                       std::string_view name) {
  const std::string key = "\r\n" + std::string(name) + ":";
  auto at = lowerHead.find(key);
  if (at == std::string::npos) return std::nullopt;
  at += key.size();
  auto end = head.find("\r\n", at);
  std::string value = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
  auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Whether an If-None-Match list names etag ("*" names every file).
bool matchesETag(const std::string& list, const std::string& etag) {
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);  // weak comparison, as for a 304
    if (item == "*" || item == etag) return true;
  }
  return false;
}

// One byte range of a file of size bytes: [first, last], or absent when the field is not one
// single range we serve (the whole file goes then); {1, 0} when it lies beyond the file.
std::optional<std::pair<off_t, off_t>> byteRange(const std::string& field, off_t size) {
  if (!field.starts_with("bytes=") || field.find(',') != std::string::npos) return std::nullopt;
  const std::string wanted = field.substr(6);
  auto dash = wanted.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto number = [](const std::string& text) -> std::optional<long long> {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(text);
  };
  auto first = number(wanted.substr(0, dash));
  auto last = number(wanted.substr(dash + 1));
  if (!first && !last) return std::nullopt;
  if (!first) {  // the last N bytes
    if (*last == 0) return std::pair<off_t, off_t>(1, 0);
    return std::pair<off_t, off_t>(size - std::min<off_t>(*last, size), size - 1);
  }
  if (last && *last < *first) return std::nullopt;
  if (*first >= size) return std::pair<off_t, off_t>(1, 0);
  return std::pair<off_t, off_t>(*first, last ? std::min<off_t>(*last, size - 1) : size - 1);
}

class FeedServer {
 public:
  explicit FeedServer(std::string root) : root_(std::move(root)) {}

  // Listens on 127.0.0.1:port (0: any free port); the port, or -1.
  int bind(int port) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return -1;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return -1;
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0)
      return -1;
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  // Accepts until stop() is called, then ends every connection and joins its thread.
  void run() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      // Connections that have ended are let go here: their threads joined, their sockets closed.
      connections_.remove_if([](Connection& c) {
        if (!c.done.load()) return false;
        c.thread.join();
        ::close(c.fd);
        return true;
      });
      auto& connection = connections_.emplace_back(client);
      connection.thread = std::thread([this, &connection] {
        serve(connection.fd);
        connection.done = true;
      });
    }
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) ::shutdown(c.fd, SHUT_RDWR);
    for (auto& c : connections_) c.thread.join();
    for (auto& c : connections_) ::close(c.fd);
    ::close(listener_);
  }

  void stop() {
    char byte = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
  }

 private:
  struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void serve(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string buffer;
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMostHeaderBytes) return;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      if (!answer(fd, head)) return;
    }
  }

  // Answers one request; false when the connection is to end.
  bool answer(int fd, const std::string& head) {
    std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    auto first = line.find(' ');
    auto second = line.find(' ', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
      return reply(fd, 400, "Bad Request", false) && false;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    std::string lower;
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool keepAlive =
        version == "HTTP/1.1" && lower.find("\r\nconnection: close") == std::string::npos;
    if (method != "GET" && method != "HEAD") return reply(fd, 405, "Method Not Allowed", keepAlive);

    auto relative = relativePath(target);
    if (!relative) return reply(fd, 400, "Bad Request", keepAlive);
    const std::string path = root_ + "/" + *relative;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // A link may point anywhere: what it resolves to must still lie below the folder.
    if (!real || std::string_view(real.get()).substr(0, root_.size() + 1) != root_ + "/")
      return reply(fd, 404, "Not Found", keepAlive);
    int file = ::open(real.get(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (file >= 0) ::close(file);
      return reply(fd, 404, "Not Found", keepAlive);
    }
    // The validators of this version of the file.
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx.%lx-%llx\"",
                  static_cast<unsigned long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(st.st_size));
    const std::string etag = tag;
    const std::string modified = httpDate(st.st_mtim.tv_sec);
    const std::string validators =
        "\r\nETag: " + etag + "\r\nLast-Modified: " + modified + "\r\nAccept-Ranges: bytes";
    const std::string ending = keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";

    // Unchanged since the client's copy: no body. If-None-Match decides when it is given.
    bool notModified = false;
    if (auto tags = headerValue(head, lower, "if-none-match")) {
      notModified = matchesETag(*tags, etag);
    } else if (auto since = headerValue(head, lower, "if-modified-since")) {
      auto date = parseHttpDate(*since);
      notModified = date && st.st_mtim.tv_sec <= *date;
    }
    if (notModified) {
      ::close(file);
      return sendAll(fd, "HTTP/1.1 304 Not Modified" + validators + ending) && keepAlive;
    }

    off_t from = 0;
    off_t last = st.st_size - 1;
    std::string status = "200 OK";
    std::string rangeHeader;
    auto range = headerValue(head, lower, "range");
    if (auto condition = headerValue(head, lower, "if-range"); range && condition) {
      // A range of another version of the file is no part of this one: all of it goes.
      if (*condition != etag && *condition != modified) range.reset();
    }
    if (auto wanted = range ? byteRange(*range, st.st_size) : std::nullopt) {
      if (wanted->first > wanted->second) {
        ::close(file);
        const std::string body = "416 Range Not Satisfiable\n";
        return sendAll(fd, "HTTP/1.1 416 Range Not Satisfiable" + validators +
                               "\r\nContent-Range: bytes */" + std::to_string(st.st_size) +
                               "\r\nContent-Type: text/plain\r\nContent-Length: " +
                               std::to_string(body.size()) + ending + body) &&
               keepAlive;
      }
      from = wanted->first;
      last = wanted->second;
      status = "206 Partial Content";
      rangeHeader = "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(last) + "/" + std::to_string(st.st_size);
    }
    const off_t length = st.st_size == 0 ? 0 : last - from + 1;
    std::string header = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) +
                         "\r\nContent-Type: " + contentType(*relative) + validators + rangeHeader +
                         ending;
    bool ok = sendAll(fd, header);
    if (ok && method == "GET") {
      off_t offset = from;
      const off_t end = from + length;
      while (ok && offset < end) {
        ssize_t n =
            ::sendfile(fd, file, &offset,
                       std::min<std::size_t>(kSendChunk, static_cast<std::size_t>(end - offset)));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
      }
    }
    ::close(file);
    return ok && keepAlive;
  }

  static bool reply(int fd, int status, const std::string& reason, bool keepAlive) {
    const std::string body = std::to_string(status) + " " + reason + "\n";
    return sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(body.size()) +
                           (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body) &&
           keepAlive;
  }

  std::string root_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::list<Connection> connections_;
};

}  // namespace

int runServe(const FeedArguments& args) {
  std::optional<std::string> dir;
  int port = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      try {
        port = std::stoi(args[++i]);
      } catch (const std::exception&) {
        port = -1;
      }
    } else if (!dir) {
      dir = args[i];
    } else {
      port = -1;
    }
  }
  bool isFolder = false;
  if (!dir || port < 0 || port > 65535) {
    std::cerr << "usage: corvane-feed serve DIR [--port N]\n";
    return 2;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir->c_str(), nullptr), &std::free);
  if (!foundation::FileManager::defaultManager().fileExistsAtPath(*dir, &isFolder) || !isFolder ||
      !real) {
    std::cerr << "corvane-feed serve: " << *dir << " is not a folder\n";
    return 1;
  }

  // The signals are taken by one thread that stops the server; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  FeedServer server(real.get());
  int bound = server.bind(port);
  if (bound < 0) {
    std::cerr << "corvane-feed serve: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << "/" << std::endl;
  // The address stays the first line; the hint goes to standard error.
  if (!foundation::FileManager::defaultManager().isRegularFile(std::string(real.get()) +
                                                               "/update_mac.ini"))
    std::cerr << "corvane-feed serve: " << *dir
              << " holds no update_mac.ini; make one with: corvane-feed build " << *dir
              << " DESCRIPTION" << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.run();
  // run() also returns when polling fails; wake the stopper then too.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
