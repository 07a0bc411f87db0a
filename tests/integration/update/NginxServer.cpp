#include "tests/integration/update/NginxServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

#include "tests/support/Sandbox.h"

namespace updatetest {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Wraps a path in double quotes, so that a blank or semicolon in it does not end the nginx
// parameter. A quote inside gets a backslash: a"b becomes "a\"b".
std::string quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& work, std::optional<TLS> tls)
    : tls_(std::move(tls)), work_(work) {
  // The port is free when chosen, but another process may take it before nginx binds: retry.
  for (int attempt = 0; attempt < 5 && !start(root, work); ++attempt) {
  }
}

bool NginxServer::start(const std::string& root, const std::string& work) {
  namespace fs = std::filesystem;
  if (::access(kNginx, X_OK) != 0) {
    why_ = std::string(kNginx) + " is not installed (scripts/setup installs nginx-light)";
    return true;  // nothing to retry
  }
  port_ = testsupport::freeLoopbackPort();
  plainPort_ = tls_ ? testsupport::freeLoopbackPort() : 0;
  std::string tlsConfig;
  if (tls_) {
    // Through const references: for a plain std::string, std::quoted would be the better match.
    const std::string& certificate = tls_->certificate;
    const std::string& key = tls_->key;
    tlsConfig = "    ssl_certificate " + quoted(certificate) + ";\n    ssl_certificate_key " +
                quoted(key) +
                ";\n    location /to-plain-http/ {\n      rewrite ^/to-plain-http(/.*)$ " +
                "http://127.0.0.1:" + std::to_string(plainPort_) + "$1 redirect;\n    }\n  }\n" +
                "  server {\n    listen 127.0.0.1:" + std::to_string(plainPort_) + ";\n    root " +
                quoted(root) + ";\n";
  }
  fs::create_directories(work + "/temp");
  const std::string config = work + "/nginx.conf";
  std::ofstream(config)
      << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "pid " << quoted(work + "/nginx.pid") << ";\n"
      << "error_log " << quoted(work + "/error.log") << " warn;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n  log_format origin '$status $body_bytes_sent \"$http_range\"';\n"
      << "  access_log " << quoted(work + "/access.log") << " origin;\n"
      << "  sendfile on;\n  tcp_nopush on;\n"
      << "  default_type application/octet-stream;\n"
      // Manifests go compressed to a client that accepts it, as a CDN sends text.
      << "  types { text/plain ini; application/zip zip; }\n"
      << "  gzip on;\n  gzip_types text/plain;\n  gzip_min_length 1024;\n"
      << "  client_body_temp_path " << quoted(work + "/temp/body") << ";\n"
      << "  proxy_temp_path " << quoted(work + "/temp/proxy") << ";\n"
      << "  fastcgi_temp_path " << quoted(work + "/temp/fastcgi") << ";\n"
      << "  uwsgi_temp_path " << quoted(work + "/temp/uwsgi") << ";\n"
      << "  scgi_temp_path " << quoted(work + "/temp/scgi") << ";\n"
      << "  server {\n    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n"
      << "    root " << quoted(root) << ";\n"
      << tlsConfig << "  }\n}\n";

  const std::string prefix = work + "/";
  std::vector<std::string> args = {kNginx, "-p", prefix, "-c", config, "-e", work + "/error.log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
    why_ = "cannot start nginx";
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::ifstream log(work + "/error.log");
      std::stringstream text;
      text << log.rdbuf();
      why_ = "nginx ended at start: " + text.str();
      return false;
    }
    if (testsupport::loopbackPortAccepts(port_) &&
        (!tls_ || testsupport::loopbackPortAccepts(plainPort_))) {
      pid_ = pid;
      why_.clear();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  why_ = "nginx did not listen within 10 s";
  return false;
}

NginxServer::~NginxServer() {
  // kill() with pid -1 would signal every process the user may signal, so a server that did not
  // start must leave here.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> NginxServer::accessLog() const {
  std::vector<std::string> lines;
  std::ifstream log(work_ + "/access.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::string NginxServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

}  // namespace updatetest
