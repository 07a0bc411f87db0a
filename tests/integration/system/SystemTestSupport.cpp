/*
 * Lets system tests prepare sample applications and observe processes from outside. A test can
 * copy the sample bundle with changed Info.plist entries, then read what a started application
 * left in the launch record, or a process's fields in /proc. Other processes work at their own
 * pace, so such readings are meant to be repeated through the polling wait.
 */
#include "tests/integration/system/SystemTestSupport.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"

namespace fs = std::filesystem;

namespace systest {

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before the clock, so it runs at least once even with a timeout of
  // zero.
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string sampleBundle() {
  return CORVANE_SAMPLE_BUNDLE;
}

std::string copySampleBundle(const std::string& folder, const std::string& name,
                             const foundation::Dictionary& infoChanges) {
  fs::path bundle = fs::path(folder) / (name + ".app");
  fs::create_directories(folder);
  fs::copy(sampleBundle(), bundle, fs::copy_options::recursive);
  // Without changes the copied Info.plist is not rewritten and stays byte for byte the same.
  if (infoChanges.empty()) return bundle.string();

  fs::path infoPath = bundle / "Contents/Info.plist";
  auto info = foundation::PropertyList::readDictionary(infoPath.string());
  if (!info) throw std::runtime_error("unreadable " + infoPath.string());
  for (const auto& [key, value] : infoChanges.entries()) info->set(key, value);
  if (auto executable = infoChanges.string("CFBundleExecutable")) {
    fs::rename(bundle / "Contents/MacOS/Corvane", bundle / "Contents/MacOS" / *executable);
  }
  if (!foundation::PropertyList::writeFile(foundation::Value(*info), infoPath.string())) {
    throw std::runtime_error("cannot write " + infoPath.string());
  }
  return bundle.string();
}

std::string launchRecordPath() {
  return foundation::SearchPaths::applicationSupportDirectory() + "/Corvane/launch-arguments.txt";
}

// A missing record gives no lines, just like an empty one.
std::vector<std::string> launchRecordLines() {
  std::ifstream in(launchRecordPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void clearLaunchRecord() {
  fs::remove(launchRecordPath());
}

std::string uniqueSuffix() {
  return std::to_string(::getpid());
}

long statField(pid_t pid, int field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may itself contain spaces and brackets, so the last ')' ends it. In "42 (a)
  // b) S 1 42", reading resumes at "S", which is field 3, and field 4 is 1.
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string value;
  for (int i = 3; i <= field; ++i) rest >> value;
  // The state is returned as its character code, to be compared with a letter such as 'Z'.
  if (field == 3) return value.empty() ? -1 : value[0];
  return value.empty() ? -1 : std::stol(value);
}

StartedProcesses::~StartedProcesses() {
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
}

}  // namespace systest
