#include "tests/integration/update/PrivateMounts.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Platform/System/ShellQuote.h"

namespace updatetest {

namespace {

// Before main(): unshare() moves only the calling thread once there are others.
const bool privateNamespace = [] {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Where the root mount is shared, as it commonly is, mounts made here would otherwise spread
  // back to the namespace the process came from.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

}  // namespace

bool canMount() {
  return privateNamespace;
}

ScopedTmpfs::ScopedTmpfs(std::string path, std::string size)
    : path_(std::move(path)), options_("size=" + size + ",mode=0755") {
  if (!privateNamespace) return;
  std::filesystem::create_directories(path_);
  mounted_ = ::mount("corvane-test", path_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
}

namespace {

// The launch script (bash) and what it runs before the application's own program: setsid.
bool isLauncher(const std::string& exe) {
  for (const char* program : {"/usr/bin/bash", "/bin/bash", "/usr/bin/setsid", "/bin/setsid"})
    if (exe == program) return true;
  return false;
}

}  // namespace

bool detachedStartInProgress() {
  // A detached start forks this program twice before the child becomes the program it starts:
  // until then its exe is ours.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == ::getpid()) continue;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == self && !ec) return true;
  }
  return false;
}

void endProcessesRunningBelow(const std::string& folder) {
  const std::filesystem::path sandbox(folder);
  if (!sandbox.is_absolute() || std::distance(sandbox.begin(), sandbox.end()) < 4) return;
  const std::string prefix = folder + "/";
  // Counts the launch scripts (and their setsid) that name the folder and the programs that run
  // from it; with end, kills them too (scripts as well: one left running would start the
  // application again).
  auto scan = [&](bool end) {
    int scripts = 0, programs = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
      if (ec) continue;
      const pid_t pid = std::stoi(name);
      if (pid == ::getpid()) continue;
      bool found = false;
      if (exe.rfind(prefix, 0) == 0) {
        found = true;
        ++programs;
      } else if (isLauncher(exe)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        found = cmdline.find(prefix) != std::string::npos;
        scripts += found;
      }
      if (found && end) ::kill(pid, SIGKILL);
    }
    return std::pair{scripts, programs};
  };
  // A launch script ends by itself once it has seen its application run: let it (and one that
  // is still being started become itself first).
  for (int i = 0; i < 100 && (scan(false).first > 0 || detachedStartInProgress()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Whatever is left is ended; a script killed between its fork and its exec leaves a child that
  // shows only on a later pass, so passes go on until one finds nothing.
  for (int i = 0; i < 50; ++i) {
    const auto [scripts, programs] = scan(true);
    if (scripts + programs == 0 && !detachedStartInProgress()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ScopedTmpfs::~ScopedTmpfs() {
  if (!mounted_) return;
  // This comes first because the scan finds programs by their path below the mount, which the lazy
  // detach takes away even while they run.
  endProcessesRunningBelow(path_);
  ::umount2(path_.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::setReadOnly(bool readOnly) {
  if (!mounted_) return false;
  // A remount sets the flags anew, so leaving out MS_RDONLY is what makes the mount writable
  // again.
  unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  return ::mount("corvane-test", path_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
}

// The variable s keeps the command's status across the second remount. If the first remount fails,
// the command is not run and the status is 1.
std::string ScopedTmpfs::administratorScript() const {
  return "m=" + sys::shellQuote(path_) +
         "\nmount -o remount,rw \"$m\" || exit 1\n\"$@\"\ns=$?\nmount -o remount,ro \"$m\"\nexit "
         "$s";
}

}  // namespace updatetest
