// Time from checkUpdateWithcompletionHandler to the application's process running, with a local
// update server and nothing to update, and where that time goes.
//
//   bench_launch_latency [RUNS]        (default 9; prints each run and the medians)
//
// Runs in a sandbox of its own under the build folder. Phases: the manifest request (request
// sent to answer parsed), the checks up to the completion callback, and the hand-over (launch
// script started to the process seen running).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/RunningApplication.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy, so sorting leaves the caller's run order alone. With an even count it
// returns the upper of the two middle values: of 4 values, index 2, the third smallest. An empty
// list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which the max turns into one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path root = fs::absolute("launch-latency-sandbox");
  // The sandbox lies in the current directory; leftovers of an earlier run would make the copy of
  // the application bundle fail on existing files.
  fs::remove_all(root);
  // The environment is set before the queue, the engine and the server thread exist, so no other
  // thread started here reads it during the change.
  for (auto [var, sub] : {std::pair{"HOME", "home"},
                          {"XDG_DATA_HOME", "home/.local/share"},
                          {"XDG_CONFIG_HOME", "home/.config"},
                          {"TMPDIR", "tmp"},
                          {"CORVANE_APPLICATIONS_DIR", "Applications"}}) {
    fs::create_directories(root / sub);
    setenv(var, (root / sub).c_str(), 1);
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  auto main = std::make_shared<dispatch::RunLoopMainQueue>();
  dispatch::MainQueue::install(main);
  // The 10.15 here selects the LatestVersion_10.15 key of the manifest built below.
  foundation::ProcessInfo::setOperatingSystemVersionOverride(
      foundation::OperatingSystemVersion{10, 15, 7});

  // The installed application is current and the data files are recorded: nothing to do.
  const std::string app = NPUpdateHelper::applicationBundlePath();
  fs::copy(CORVANE_SAMPLE_APP_BUNDLE, app, fs::copy_options::recursive);
  auto info = foundation::PropertyList::readDictionary(app + "/Contents/Info.plist");
  const std::string version = info->string("CFBundleVersion").value_or("1");
  const std::string manifest = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_" + version +
                               "\n[Mac_Application_" + version + "]\nURL=http://127.0.0.1/a.zip\n";

  httplib::Server server;
  server.Get("/update_mac.ini", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest, "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop(), so it needs its own thread; binding beforehand makes
  // the port known for the address.
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/update_mac.ini";

  std::vector<double> total, fetch, checks, handover;
  auto capture = std::make_shared<foundation::LogCapture>();
  foundation::Log::addOutput(capture, foundation::LogMaskAll);
  for (int i = 0; i < runs; ++i) {
    // An application left from the previous run would satisfy the running check below at once and
    // make the hand-over look too short, so the run starts only after it is gone.
    NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier);
    while (!sys::RunningApplication::runningApplicationsWithBundleIdentifier(
                NPApplicationBundleIdentifier)
                .empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Otherwise the search below could match a completion line of an earlier run.
    capture->clear();
    auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(url));
    Clock::time_point callback{}, launched{};
    // The handler only stamps the time and returns, so this process lives on for the next run.
    engine->setTerminateHandler([&] { launched = Clock::now(); });
    const auto start = Clock::now();
    // Log lines carry wall-clock timestamps, which can't be subtracted from steady_clock points;
    // both clocks are therefore read side by side at the start.
    const double wallStart =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    engine->checkUpdateWithcompletionHandler(
        [&](const auto&, auto, const auto&) { callback = Clock::now(); });
    main->runUntil([&] { return launched != Clock::time_point{}; }, std::chrono::seconds(30));
    // The poll interval limits the resolution to about half a millisecond. The 30 seconds count
    // from the start of the check, not from the launch.
    while (sys::RunningApplication::runningApplicationsWithBundleIdentifier(
               NPApplicationBundleIdentifier)
               .empty() &&
           Clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto running = Clock::now();
    foundation::Log::flush();
    double fetchDone = 0;
    // The last matching line wins; with none, the manifest time stays 0 and its share falls to the
    // checks.
    for (const auto& l : capture->lines())
      if (l.message.find(" completed. url:") != std::string::npos)
        fetchDone = (l.timestamp - wallStart) * 1000;
    // With the manifest done at 12 ms, callback at 20, launch at 23 and process seen at 60, this
    // gives total 60, manifest 12, checks 8 and hand-over 37. The 3 ms between callback and launch
    // count only in the total.
    total.push_back(ms(running - start));
    fetch.push_back(fetchDone);
    checks.push_back(ms(callback - start) - fetchDone);
    handover.push_back(ms(running - launched));
    std::printf("run %d: %.1f ms (manifest %.1f, checks %.1f, hand-over %.1f)\n", i + 1,
                total.back(), fetch.back(), checks.back(), handover.back());
  }
  NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier);
  // Each median is taken on its own, so the phases need not add up to the total.
  std::printf(
      "median of %d: %.1f ms; manifest request %.1f ms, checks and callback %.1f ms, "
      "launch script to process running %.1f ms\n",
      runs, median(total), median(fetch), median(checks), median(handover));
  // Stopping makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  serving.join();
  foundation::Log::removeAllOutputs();
  // _Exit does not flush stdio, so output still buffered for a pipe or file would be lost.
  std::fflush(nullptr);
  std::_Exit(0);  // the engines' queues may still hold the last blocks; nothing to tidy
}
