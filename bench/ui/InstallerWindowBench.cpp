// Measures the windowed installer as it starts and idles on its animated screen:
//
//   bench_installer_window [--runs N] [--seconds S]
//
// Each run is a fresh process (this program started again with --child) that builds the
// installer exactly as its entry does (the main interface description, the real delegate, view
// controller, engine and network monitor) and reports:
//   first frame   time from the process's exec to the end of the window's first drawing pass
//   animation CPU CPU time used per second of wall time while the checking indicator turns
//                 (25 frames a second), in % of one core; measured in the last run only
//   peak RSS      the process's high-water resident set (VmHWM) at the end of the run
// Run it with the installer's bundle resources (--bundle, default: the build's), a manifest
// address that refuses connections (the connection-error screen animates), and a display or
// QT_QPA_PLATFORM=offscreen. bench/ui/run-installer-bench sets all of that up.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Installer/Controllers/ViewControllers/NPIViewController.h"
#include "Installer/Interface/NPIMainInterface.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Timer.h"

namespace {

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Stamps the first drawing pass of the window it lies in and then hands over to the next step.
class FirstFrameProbe : public kit::View {
 public:
  using View::View;
  std::function<void()> onFirstFrame;
  double drawnAt = -1;
  void draw(const kit::Rect&, kit::GraphicsContext&) override {
    if (drawnAt >= 0) return;
    drawnAt = monotonicSeconds();
    // Not from inside the drawing pass.
    kit::Timer::scheduledTimer(0, false, [this](kit::Timer&) { onFirstFrame(); });
  }
};

// The measurement runs on the installer's own main loop, driven by one-shot timers, so that it
// adds no wake-ups of its own while the CPU time is taken.
int runChild(double launchedAt, double animationSeconds) {
  auto& app = kit::Application::shared();
  auto interface = NPIMainInterface::load();
  app.setMainMenu(interface.mainMenu);
  app.setDelegate(interface.delegate);
  auto probe = std::make_shared<FirstFrameProbe>(kit::Rect(0, 0, 1, 1));
  interface.window->contentView()->addSubview(probe);

  double cpuPercent = -1, wall0 = 0, cpu0 = 0;
  int waits = 0;
  std::function<void()> waitForIndicator = [&] {
    auto controller = interface.delegate->viewController();
    if (!controller || !controller->flow().hasCheckingIndicatorTimer()) {
      if (++waits > 100) return app.stop();
      kit::Timer::scheduledTimer(0.1, false, [&](kit::Timer&) { waitForIndicator(); });
      return;
    }
    // Past the change of screen, then measure.
    kit::Timer::scheduledTimer(0.5, false, [&](kit::Timer&) {
      wall0 = monotonicSeconds();
      cpu0 = cpuSeconds();
      kit::Timer::scheduledTimer(animationSeconds, false, [&](kit::Timer&) {
        cpuPercent = 100 * (cpuSeconds() - cpu0) / (monotonicSeconds() - wall0);
        app.stop();
      });
    });
  };
  probe->onFirstFrame = [&] {
    if (animationSeconds > 0) {
      waitForIndicator();
    } else {
      app.stop();
    }
  };
  app.run();
  std::printf("%.4f %.3f %ld\n", probe->drawnAt - launchedAt, cpuPercent, peakResidentKilobytes());
  std::fflush(stdout);
  std::_Exit(0);
}

struct Result {
  double firstFrame = -1, cpuPercent = -1;
  long peakKilobytes = -1;
};

Result runOnce(const char* self, double animationSeconds, const std::string& bundle) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  char launched[64], seconds[32];
  std::snprintf(launched, sizeof launched, "%.9f", monotonicSeconds());
  std::snprintf(seconds, sizeof seconds, "%.3f", animationSeconds);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    execl(self, self, "--child", launched, seconds, bundle.c_str(), nullptr);
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  if (std::sscanf(output.c_str(), "%lf %lf %ld", &r.firstFrame, &r.cpuPercent, &r.peakKilobytes) !=
      3)
    std::fprintf(stderr, "bench: a run gave no result (%s)\n", output.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") {
    foundation::Bundle::setMainBundlePath(argv[4]);
    foundation::ProcessInfo::setArguments(std::vector<std::string>{argv[0]});
    foundation::setLocale();
    return runChild(std::atof(argv[2]), std::atof(argv[3]));
  }
  int runs = 5;
  double seconds = 10;
  std::string bundle = CORVANE_INSTALLER_BUNDLE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    if (option == "--bundle") bundle = argv[i + 1];
  }
  std::vector<double> frames;
  Result last;
  for (int run = 0; run < runs; ++run) {
    last = runOnce("/proc/self/exe", run + 1 == runs ? seconds : 0, bundle);
    if (last.firstFrame >= 0) frames.push_back(last.firstFrame);
  }
  if (frames.empty()) return 1;
  std::sort(frames.begin(), frames.end());
  std::printf("first frame after exec: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
              1000 * frames[frames.size() / 2], 1000 * frames.front(), 1000 * frames.back(),
              frames.size());
  std::printf("CPU while the checking indicator animates: %.2f %% of one core over %.0f s\n",
              last.cpuPercent, seconds);
  std::printf("peak RSS: %.1f MB\n", last.peakKilobytes / 1024.0);
  return 0;
}
