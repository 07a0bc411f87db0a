// bench_update: the engine's side of the update benchmarks; bench/update/run-update-bench runs
// it beside curl, md5sum and unzip and prints the comparison.
//
//   bench_update md5 FILE                     digest of FILE
//   bench_update download URL DEST            the engine's package download
//   bench_update download-verify URL DEST MD5 download, then the digest check
//   bench_update run MANIFEST_URL             check, then a whole section update run
//   bench_update extract ARCHIVE DEST [N]     the in-process unpacking into DEST, N threads at most
//   bench_update stream ARCHIVE DEST          the unpacking while ARCHIVE is copied into a body file
//   bench_update exec LOG COMMAND...          runs COMMAND (its output to LOG); its wall time and
//                                             its own peak RSS
//
// Each prints "seconds=<wall time>" and "peak_rss_kib=<VmHWM>" of the timed work (for exec: of the
// command's process, from wait4), and exits non-zero when the work failed. Run it with HOME, XDG_* and TMPDIR pointing into a scratch
// folder: the run installs into the Applications folder it is given through the environment.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/MD5.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/System/ZipExtraction.h"
#include "Platform/System/ZipStreaming.h"

#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

dispatch::RunLoopMainQueue& mainLoop() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int report(Clock::time_point start, bool ok) {
  std::cout << "seconds=" << std::chrono::duration<double>(Clock::now() - start).count() << "\n"
            << "peak_rss_kib=" << peakResidentKiB() << "\n";
  return ok ? 0 : 1;
}

bool download(const std::string& url, const std::string& destination) {
  foundation::FileManager::defaultManager().removeItemAtPath(destination);
  bool done = false;
  foundation::ErrorPtr failure;
  std::int64_t reports = 0;
  NPUpdateHelper::downloadURL(
      url, destination, [&](const NPUpdateHelper::DownloadProgress&) { ++reports; },
      [&](const std::optional<std::string>&, foundation::ErrorPtr error) {
        failure = error;
        done = true;
      });
  mainLoop().runUntil([&] { return done; }, std::chrono::hours(1));
  if (failure) std::cerr << failure->description() << "\n";
  std::cout << "progress_reports=" << reports << "\n";
  return done && !failure;
}

bool updateRun(const std::string& manifest) {
  auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(manifest));
  bool launched = false;
  engine->setTerminateHandler([&] { launched = true; });
  std::optional<NPSectionList> found;
  engine->checkUpdateWithcompletionHandler(
      [&](const NPSectionList& list, foundation::ErrorPtr, const std::optional<foundation::Dictionary>&) {
        found = list;
      });
  mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::minutes(1));
  if (!found || found->empty()) {
    std::cerr << "nothing to install\n";
    return false;
  }
  bool done = false;
  foundation::ErrorPtr failure;
  engine->updateWithSections(*found, nullptr,
                             [&](const foundation::Dictionary&, foundation::ErrorPtr error, const foundation::Value&) {
                               failure = error;
                               done = true;
                             });
  mainLoop().runUntil([&] { return done; }, std::chrono::hours(1));
  if (failure) std::cerr << failure->description() << "\n";
  return done && !failure && launched;
}

// Runs the command with the bench's own environment; reports the child's wall time and the peak
// resident size the kernel recorded for it (ru_maxrss), not the bench's.
int execute(const char* log, char** command) {
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  std::cout << "seconds=" << std::chrono::duration<double>(Clock::now() - start).count() << "\n"
            << "peak_rss_kib=" << usage.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", ":/etc/localtime", 0);  // as the installer does: no stat per time conversion
  foundation::ProcessInfo::setArguments(argc, argv);
  dispatch::MainQueue::install(std::make_shared<dispatch::RunLoopMainQueue>());
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto start = Clock::now();
  if (args.size() == 2 && args[0] == "md5") {
    auto digest = MD5::md5ValueOfFileAtPath(args[1]);
    std::cout << "md5=" << digest.value_or("unreadable") << "\n";
    return report(start, digest.has_value());
  }
  if (args.size() == 3 && args[0] == "download") return report(start, download(args[1], args[2]));
  if (args.size() == 4 && args[0] == "download-verify") {
    bool ok = download(args[1], args[2]);
    auto section = NPINISection::initWithName("Mac_Application_1.0");
    section->addItemWithKey("MD5", args[3]);
    ok = ok && NPUpdateHelper::packageMatchesDigest(*section, args[2]);
    return report(start, ok);
  }
  if (args.size() == 2 && args[0] == "run") return report(start, updateRun(args[1]));
  if ((args.size() == 3 || args.size() == 4) && args[0] == "extract") {
    sys::ZipExtractionOptions options;
    if (args.size() == 4) options.maximumThreads = static_cast<unsigned>(std::stoul(args[3]));
    auto error = sys::unpackZipArchive(args[1], args[2], options);
    if (error) std::cerr << error->description() << "\n";
    return report(start, !error);
  }
  if (args.size() == 3 && args[0] == "stream") {
    // The archive copied into a body file 1 MiB at a time, as fast as the disk takes it, the
    // stream following; then finished as a verified download would be.
    const std::string body = args[2] + ".body";
    std::filesystem::create_directories(args[2]);
    std::ifstream in(args[1], std::ios::binary);
    std::ofstream out(body, std::ios::binary | std::ios::trunc);
    sys::StreamingZipExtraction stream(body, args[2], -1);
    std::vector<char> chunk(1 << 20);
    std::int64_t total = 0;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      out.write(chunk.data(), in.gcount());
      out.flush();
      total += in.gcount();
      stream.bodyWritten(total);
    }
    out.close();
    stream.bodyEnded();
    const auto copied = Clock::now();
    auto error = stream.finish(args[1]);
    std::cout << "copied=" << std::chrono::duration<double>(copied - start).count() << "\n";
    std::cout << "fallback=" << stream.fallbackReason() << "\n";
    std::filesystem::remove(body);
    if (error) std::cerr << error->description() << "\n";
    return report(start, !error);
  }
  if (args.size() >= 3 && args[0] == "exec") return execute(argv[2], argv + 3);
  std::cerr << "usage: bench_update md5 FILE | download URL DEST | download-verify URL DEST MD5 | "
               "run MANIFEST_URL | extract ARCHIVE DEST [THREADS] | stream ARCHIVE DEST | exec LOG COMMAND...\n";
  return 2;
}
