// What an endless answer or a hostile package costs the installer: peak resident memory and time
// to the error for an endless manifest and an endless package body, and the disk the endless
// package takes; then the unpacking of an entry that lies about its size (2 MB of archive
// claiming 100 bytes, inflating to 2 GiB; and one claiming 2 MiB) and of an honest zip bomb (zeros declared truthfully,
// more than the temporary folder's file system has free), with what each wrote.
//
//   bench_faults [WORK_DIR]
//
// The server runs in this process on 127.0.0.1; each measured run is a child process (so its
// peak RSS is its own, read from wait4) under a 1 GiB address-space cap. Goals: peak RSS under
// 64 MiB, the error within 2 s of the cap, disk used by the package at most its "Bytes"; the
// lying entry and the bomb under 64 MiB of peak RSS, the bomb refused before 64 MiB are written.
#include <httplib.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/ZipExtraction.h"
#include "tests/integration/update/ZipWriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kPackageBytes = 64 << 20;

std::atomic<std::uint64_t> served{0};

void serve(httplib::Server& server) {
  server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      static const std::string block(256 * 1024, '\n');
      served += block.size();
      return sink.write(block.data(), block.size());
    });
  });
}

// The engine's side, in the child: the manifest retrieval, or a section update run of one
// application package whose body never ends.
int engineSide(const std::string& base, bool package) {
  auto loop = std::make_shared<dispatch::RunLoopMainQueue>();
  dispatch::MainQueue::install(loop);
  foundation::ProcessInfo::setOperatingSystemVersionOverride(
      foundation::OperatingSystemVersion{10, 15, 7});
  auto engine =
      NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(base + "/endless"));
  engine->setTerminateHandler([] {});
  if (!package) {
    foundation::ErrorPtr error;
    engine->downloadUpdateINI(false, &error);
    return error ? 0 : 1;
  }
  engine->setINI(
      NPINI::initWithString("[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1.0.12\n"
                            "[Mac_Application_3.1.0.12]\nURL=" +
                            base + "/endless\nMD5=00000000000000000000000000000000\nBytes=" +
                            std::to_string(kPackageBytes) + "\n"));
  bool done = false, failed = false;
  engine->updateWithSections(
      engine->updateList(), nullptr,
      [&](const foundation::Dictionary&, foundation::ErrorPtr error, const foundation::Value&) {
        failed = error != nullptr;
        done = true;
      });
  loop->runUntil([&] { return done; }, std::chrono::minutes(5));
  return failed ? 0 : 1;
}

std::uint64_t folderBytes(const std::string& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

void measure(const char* what, const std::string& base, bool package, const std::string& temp) {
  served = 0;
  const auto start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    rlimit cap{std::size_t{1} << 30, std::size_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &cap);
    ::_exit(engineSide(base, package));
  }
  std::uint64_t mostOnDisk = 0;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, WNOHANG, &usage) == 0) {
    if (package) mostOnDisk = std::max(mostOnDisk, folderBytes(temp));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-18s %s  time to the error %.3f s  peak RSS %.1f MiB  served %.1f MiB", what,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "failed as it must" : "DID NOT FAIL",
              seconds, usage.ru_maxrss / 1024.0, served / 1048576.0);
  if (package)
    std::printf("  most on disk %.1f MiB (Bytes %.1f MiB)", mostOnDisk / 1048576.0,
                kPackageBytes / 1048576.0);
  std::printf("\n");
}

// Unpacks archive into folder in a child process under the same cap; prints its peak RSS, the
// time to its answer, and the bytes in folder afterwards (the unpacking leaves what it wrote) and
// at most while it ran.
void measureUnpacking(const char* what, const std::string& archive, const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    rlimit cap{std::size_t{1} << 30, std::size_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &cap);
    auto error = sys::unpackZipArchive(archive, folder);
    if (error) std::fprintf(stderr, "  %s: %s\n", what, error->description().c_str());
    ::_exit(error ? 0 : 1);
  }
  std::uint64_t most = 0;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, WNOHANG, &usage) == 0) {
    most = std::max(most, folderBytes(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t left = folderBytes(folder);
  std::printf("%-18s %s  time to the error %.3f s  peak RSS %.1f MiB  written %.1f MiB (at most "
              "%.1f MiB seen)  archive %.1f MiB\n",
              what,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "refused as it must" : "NOT REFUSED",
              seconds, usage.ru_maxrss / 1024.0, std::max(most, left) / 1048576.0,
              most / 1048576.0, fs::file_size(archive) / 1048576.0);
  fs::remove_all(folder);
}

// Honest entries of zeros, 4 GiB less one byte each (the most a plain zip entry declares), enough
// of them to declare more than the file system of folder has free.
std::string honestBomb(const std::string& folder) {
  struct statvfs fs {};
  ::statvfs(folder.c_str(), &fs);
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  constexpr std::uint64_t kEntry = (std::uint64_t{1} << 32) - 1;
  updatetest::ZipWriter bomb;
  for (std::uint64_t declared = 0, i = 0; declared <= free; declared += kEntry, ++i)
    bomb.zeros("Corvane.app/Contents/Resources/zeros" + std::to_string(i), kEntry, kEntry);
  return bomb.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work =
      argc > 1 ? argv[1]
               : (fs::temp_directory_path() / ("corvane-fault-bench-" + std::to_string(getpid())))
                     .string();
  for (auto [var, sub] : {std::pair{"HOME", "home"},
                          {"XDG_DATA_HOME", "home/.local/share"},
                          {"XDG_CONFIG_HOME", "home/.config"},
                          {"TMPDIR", "tmp"},
                          {"CORVANE_APPLICATIONS_DIR", "Applications"}}) {
    fs::create_directories(fs::path(work) / sub);
    ::setenv(var, (fs::path(work) / sub).c_str(), 1);
  }
  for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
    ::unsetenv(proxy);
  httplib::Server server;
  serve(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string temp = (fs::path(work) / "tmp").string();
  std::printf("manifest cap %.0f MiB, package Bytes %.0f MiB\n",
              NPUpdateHelper::kManifestMaximumBytes / 1048576.0, kPackageBytes / 1048576.0);
  for (int round = 0; round < 3; ++round) {
    measure("endless manifest", base, false, temp);
    measure("endless package", base, true, temp);
  }
  server.stop();
  listener.join();

  const std::string lying = (fs::path(work) / "lying.zip").string();
  const std::string bomb = (fs::path(work) / "bomb.zip").string();
  const std::string lyingLarge = (fs::path(work) / "lying-large.zip").string();
  {
    std::FILE* file = std::fopen(lying.c_str(), "wb");
    const std::string bytes = updatetest::ZipWriter()
                                  .file("Corvane.app/Contents/Info.plist", "<plist/>")
                                  .zeros("Corvane.app/Contents/MacOS/Corvane", 2ull << 30, 100)
                                  .bytes();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    file = std::fopen(lyingLarge.c_str(), "wb");
    const std::string large = updatetest::ZipWriter()
                                  .file("Corvane.app/Contents/Info.plist", "<plist/>")
                                  .zeros("Corvane.app/Contents/MacOS/Corvane", 2ull << 30, 2 << 20)
                                  .bytes();
    std::fwrite(large.data(), 1, large.size(), file);
    std::fclose(file);
    file = std::fopen(bomb.c_str(), "wb");
    const std::string bombBytes = honestBomb(temp);
    std::fwrite(bombBytes.data(), 1, bombBytes.size(), file);
    std::fclose(file);
  }
  const std::string unpack = (fs::path(temp) / "unpack").string();
  for (int round = 0; round < 3; ++round) {
    measureUnpacking("lying entry", lying, unpack);
    measureUnpacking("lying large entry", lyingLarge, unpack);
    measureUnpacking("honest bomb", bomb, unpack);
  }
  fs::remove_all(work);
  return 0;
}
