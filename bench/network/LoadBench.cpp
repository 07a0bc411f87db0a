// What the installer costs the network, measured against nginx on loopback and Varnish (a CDN
// edge) in front of it:
//   checks     N daily checks with nothing new (the engine's retrieval, each as a fresh run
//              with the cached copy of the last one), C clients at a time: body bytes and
//              requests per check at the origin, origin (and edge) CPU per 1000 checks, the
//              clients' wall time, one check's latency. Beside it the same checks made as
//              before, unconditionally.
//   download   a package whose download breaks off at half (the installer quits), then the
//              next run: the bytes the origin sent in all, beside starting again from byte 0.
//   outage     a server that answers 503 twice and then the manifest: the check succeeds by
//              itself, with the real back-off waits.
// Rounds rotate the order of the sides; each figure is the median with min and max.
//
//   bench_network [--checks 2000] [--clients 50] [--rounds 5] [--manifest-kb 1000]
//                 [--package-mb 160]
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Net/HttpClient.h"
#include "tests/integration/update/NginxServer.h"
#include "tests/integration/update/VarnishServer.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figure {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  std::string text(const char* format = "%.1f") const {
    if (values.empty()) return "-";
    auto v = values;
    std::sort(v.begin(), v.end());
    char out[128];
    std::string f = std::string(format) + " (" + format + " .. " + format + ")";
    std::snprintf(out, sizeof out, f.c_str(), v[v.size() / 2], v.front(), v.back());
    return out;
  }
};

// CPU seconds (user + system) of every process whose command line mentions marker.
double cpuSecondsOf(const std::string& marker) {
  double total = 0;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testsupport::readFile(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(marker) == std::string::npos) continue;
    std::string stat = testsupport::readFile(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (fields >> field) f.push_back(field);
    if (f.size() > 13) total += (std::stod(f[11]) + std::stod(f[12])) / tick;
  }
  return total;
}

struct LogTotals {
  std::size_t requests = 0;
  double bodyBytes = 0;
};
LogTotals totals(const std::vector<std::string>& lines, std::size_t from) {
  LogTotals t;
  for (std::size_t i = from; i < lines.size(); ++i) {
    ++t.requests;
    t.bodyBytes += std::stod(lines[i].substr(lines[i].find(' ') + 1));
  }
  return t;
}

std::string manifestOf(std::size_t bytes) {
  std::string text = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n";
  for (int i = 0; text.size() < bytes; ++i)
    text += "[Module_" + std::to_string(i) +
            "]\nURL=http://127.0.0.1/m.zip\nMD5=0123456789abcdef0123456789abcdef\nBytes=1\n";
  return text;
}

// One daily check as a fresh run of the installer does it.
bool check(const std::string& url, bool conditional) {
  if (!conditional) {
    // As before: the whole manifest every time, no condition, no compression, parsed.
    auto r =
        net::HttpClient::sendSynchronousRequest(url, 60, NPUpdateHelper::kManifestMaximumBytes);
    auto ini = NPINI::initWithString(
        std::string_view(reinterpret_cast<const char*>(r.body.data()), r.body.size()));
    return r.statusCode == 200 && !ini->sections().empty();
  }
  auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(url));
  foundation::ErrorPtr error;
  engine->downloadUpdateINI(false, &error);
  return !error && engine->INI() && !engine->INI()->sections().empty();
}

struct Side {
  Side(std::string n, std::string u, bool c)
      : name(std::move(n)), url(std::move(u)), conditional(c) {}
  std::string name;
  std::string url;
  bool conditional;
  Figure bytesPerCheck, requestsPerCheck, cpuPer1000, wall, latencyMs;
  int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int checks = 2000, clients = 50, rounds = 5;
  std::size_t manifestKB = 1000, packageMB = 160;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const long v = std::stol(argv[i + 1]);
    if (a == "--checks") checks = static_cast<int>(v);
    if (a == "--clients") clients = static_cast<int>(v);
    if (a == "--rounds") rounds = static_cast<int>(v);
    if (a == "--manifest-kb") manifestKB = static_cast<std::size_t>(v);
    if (a == "--package-mb") packageMB = static_cast<std::size_t>(v);
  }
  const std::string work = testsupport::makeTempDir("network-bench");
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  ::setenv("TMPDIR", (work + "/tmp").c_str(), 1);
  fs::create_directories(work + "/data/Corvane");
  fs::create_directories(work + "/tmp");
  net::setUserAgentVersion("bench");
  const std::string root = work + "/feed";
  fs::create_directories(root);
  const std::string manifest = manifestOf(manifestKB * 1000);
  testsupport::writeFile(root + "/update_mac.ini", manifest);

  updatetest::NginxServer origin(root, work + "/nginx");
  if (!origin.running()) {
    std::fprintf(stderr, "nginx: %s\n", origin.why().c_str());
    return 1;
  }
  updatetest::VarnishServer edge(origin.port(), work + "/edge");
  if (!edge.running()) {
    std::fprintf(stderr, "varnish: %s\n", edge.why().c_str());
    return 1;
  }
  std::printf("manifest %zu bytes; %d checks from %d clients; %d rounds\n", manifest.size(), checks,
              clients, rounds);

  std::vector<Side> sides = {
      {"unconditional, nginx (as before)", origin.url("/update_mac.ini"), false},
      {"conditional, nginx", origin.url("/update_mac.ini"), true},
      {"conditional, Varnish in front of nginx", edge.url("/update_mac.ini"), true},
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(k + round) % sides.size()];
      // A run that fetched the manifest before: its cached copy and validators are there.
      auto& fm = foundation::FileManager::defaultManager();
      fm.removeItemAtPath(NPUpdateHelper::cachedManifestPath());
      fm.removeItemAtPath(NPUpdateHelper::cachedValidatorsPath());
      check(side.url, side.conditional);
      if (side.conditional) check(side.url, true);  // the edge has it too now
      // One check's latency, alone.
      for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        check(side.url, side.conditional);
        side.latencyMs.add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      const std::size_t before = origin.accessLog().size();
      const double cpu0 = cpuSecondsOf(work + "/nginx") + cpuSecondsOf(work + "/edge");
      std::atomic<int> next{0}, failed{0};
      auto t0 = Clock::now();
      std::vector<std::thread> threads;
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
          while (next.fetch_add(1) < checks)
            if (!check(side.url, side.conditional)) ++failed;
        });
      for (auto& t : threads) t.join();
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      // nginx writes a request's line when it ends; all have ended.
      const double cpu = cpuSecondsOf(work + "/nginx") + cpuSecondsOf(work + "/edge") - cpu0;
      auto t = totals(origin.accessLog(), before);
      side.failures += failed;
      side.bytesPerCheck.add(t.bodyBytes / checks);
      side.requestsPerCheck.add(static_cast<double>(t.requests) / checks);
      side.cpuPer1000.add(cpu * 1000.0 / checks);
      side.wall.add(wall);
    }
  }
  std::printf("\n%-42s %-26s %-22s %-24s %-22s %s\n", "daily check", "origin body B/check",
              "origin req/check", "nginx+Varnish CPU s/1000", "clients' wall s", "one check ms");
  for (const auto& s : sides)
    std::printf("%-42s %-26s %-22s %-24s %-22s %s%s\n", s.name.c_str(),
                s.bytesPerCheck.text("%.0f").c_str(), s.requestsPerCheck.text("%.3f").c_str(),
                s.cpuPer1000.text("%.3f").c_str(), s.wall.text("%.2f").c_str(),
                s.latencyMs.text("%.2f").c_str(),
                s.failures ? ("  FAILED " + std::to_string(s.failures)).c_str() : "");

  // ---- A download that breaks off at half, then the next run ----------------------------------
  {
    std::string bytes(packageMB << 20, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    testsupport::writeFile(root + "/app.zip", bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    const std::int64_t size = static_cast<std::int64_t>(packageMB << 20);
    Figure resumed, restarted;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
      for (bool resume : {true, false}) {
        const std::string folder = work + "/dl-" + std::to_string(round) + (resume ? "r" : "s");
        fs::create_directories(folder);
        net::DownloadOptions options;
        options.computeMD5 = true;
        options.expectedBytes = size;
        if (resume) {
          options.partialPath = folder + "/app.zip.partial";
          options.partialIdentity = "bench";
        }
        const std::size_t before = origin.accessLog().size();
        // The run that was cut: the first half of the body arrived (and, resumable, was kept
        // with its record, as DownloadTask keeps it), then the installer was gone.
        {
          net::HttpClient::RequestOptions half;
          half.headers = {{"Range", "bytes=0-" + std::to_string(size / 2 - 1)}};
          auto r = net::HttpClient::sendRequest(origin.url("/app.zip"), half);
          if (resume) {
            std::ofstream(*options.partialPath, std::ios::binary)
                .write(reinterpret_cast<const char*>(r.body.data()),
                       static_cast<std::streamsize>(r.body.size()));
            std::ofstream(net::partialRecordPath(*options.partialPath))
                << "url=" << origin.url("/app.zip")
                << "\nvalidator=" << r.header("ETag").value_or("") << "\nidentity=bench\n";
          }
        }
        // The next run.
        {
          net::HttpClient client;
          std::promise<foundation::ErrorPtr> done;
          client.download(origin.url("/app.zip"), folder + "/app.zip", options, nullptr,
                          [&](std::optional<std::string>, long, foundation::ErrorPtr error,
                              net::DownloadDigests) { done.set_value(error); });
          if (auto error = done.get_future().get())
            std::fprintf(stderr, "download failed: %s\n", error->description().c_str());
        }
        const double sent = totals(origin.accessLog(), before).bodyBytes;
        (resume ? resumed : restarted).add(sent / static_cast<double>(size) * 100.0);
        fs::remove_all(folder);
      }
    }
    std::printf(
        "\ndownload of %zu MiB cut at half, then the next run: origin sent, %% of the "
        "package\n  resumed (Range/If-Range): %s\n  started again (as before):  %s\n",
        packageMB, resumed.text("%.1f").c_str(), restarted.text("%.1f").c_str());
  }

  // ---- An outage: 503 twice, then the manifest --------------------------------------------------
  {
    std::atomic<int> asked{0};
    httplib::Server server;
    server.Get("/update_mac.ini", [&](const httplib::Request&, httplib::Response& res) {
      if (asked.fetch_add(1) < 2) {
        res.status = 503;
        res.set_content("busy", "text/plain");
        return;
      }
      res.set_content("[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    foundation::FileManager::defaultManager().removeItemAtPath(
        NPUpdateHelper::cachedManifestPath());
    auto t0 = Clock::now();
    const bool ok = check("http://127.0.0.1:" + std::to_string(port) + "/update_mac.ini", true);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    server.stop();
    serving.join();
    std::printf(
        "\nserver answering 503, 503, then 200: %s after %d requests in %.2f s "
        "(back-off 1 s, 2 s, jittered)\n",
        ok ? "check succeeded" : "check FAILED", asked.load(), seconds);
  }
  return 0;
}
