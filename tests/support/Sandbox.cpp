/*
 * Gives tests a private folder tree, small file helpers, loopback port probes and a shell runner.
 * The root is chosen once per process and then cached; temporary folders, and results when no
 * variable redirects them, are placed below it. Environment variables are read through one helper,
 * so the fallbacks behave alike throughout.
 */
#include "tests/support/Sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {
// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}
}  // namespace

const std::string& sandboxRoot() {
  // Runs on the first call only, so the root stays put when TMPDIR is changed later. The process
  // id keeps parallel runs apart; removing the folder first clears what an earlier process with
  // the same name and id left behind.
  static const std::string root = [] {
    std::string base = envOr("CORVANE_BINARY_DIR", fs::temp_directory_path().string());
    fs::path p = fs::path(base) / "test-sandbox" /
                 (std::string(program_invocation_short_name) + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
  }();
  return root;
}

std::string makeTempDir(const std::string& hint) {
  // The shared counter makes names distinct even for equal hints and across threads: "t-0", then
  // "t-1".
  static std::atomic<int> counter{0};
  fs::path p = fs::path(sandboxRoot()) / "tmpdirs" / (hint + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

std::string writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string resultsDir() {
  std::string d = envOr("CORVANE_TEST_RESULTS", sandboxRoot() + "/results");
  fs::create_directories(d);
  return d;
}

std::string sourceDir() {
  return envOr("CORVANE_SOURCE_DIR", ".");
}
std::string binaryDir() {
  return envOr("CORVANE_BINARY_DIR", ".");
}

std::string caseName(const std::string& description) {
  std::string name;
  // Different descriptions can end up equal: "a b" and "a-b" both become "a_b", and GoogleTest
  // needs distinct names within a suite.
  for (char ch : description) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the kernel pick a free one at bind; getsockname then reads the
  // choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool loopbackPortAccepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

int run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // Reached only after the output is read to its end, so a talkative command cannot block on a
  // full pipe. A command ended by a signal reports -1, like a failed popen, but only the latter
  // leaves *out untouched.
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
