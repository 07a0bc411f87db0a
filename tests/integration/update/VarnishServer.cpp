#include "tests/integration/update/VarnishServer.h"

#include <fcntl.h>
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

#include "tests/support/Sandbox.h"

extern char** environ;

namespace updatetest {

namespace {
constexpr const char* kVarnishd = "/usr/sbin/varnishd";
}

VarnishServer::VarnishServer(int backendPort, const std::string& work) {
  // The port is free when chosen, but another process may take it before varnishd binds.
  for (int attempt = 0; attempt < 5 && !start(backendPort, work); ++attempt) {
  }
}

bool VarnishServer::start(int backendPort, const std::string& work) {
  if (::access(kVarnishd, X_OK) != 0) {
    why_ = std::string(kVarnishd) + " is not installed (scripts/setup installs varnish)";
    return true;
  }
  port_ = testsupport::freeLoopbackPort();
  const std::string folder = work + "/varnish-" + std::to_string(port_);
  std::filesystem::create_directories(folder);
  const std::string log = folder + "/varnishd.log";
  std::vector<std::string> args = {kVarnishd, "-F",
                                   "-j",      "none",
                                   "-n",      folder,
                                   "-a",      "127.0.0.1:" + std::to_string(port_),
                                   "-b",      "127.0.0.1:" + std::to_string(backendPort),
                                   "-T",      "none",
                                   "-s",      "malloc,256m",
                                   "-p",      "vsl_space=1m"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, kVarnishd, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    why_ = "cannot start varnishd";
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      why_ = "varnishd ended at start: " + text.str();
      return false;
    }
    if (testsupport::loopbackPortAccepts(port_)) {
      pid_ = pid;
      why_.clear();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  why_ = "varnishd did not listen within 20 s";
  return false;
}

VarnishServer::~VarnishServer() {
  if (pid_ <= 0) return;
  // The manager stops its cache process before it exits.
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string VarnishServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace updatetest
