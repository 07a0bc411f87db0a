// Measures the windowed installer as it starts and idles on its animated screen:
//
//   bench_installer_window [--runs N] [--seconds S] [--cores LIST] [--bundle PATH]
//
// first frame   time from exec to the window's first picture reaching the X server, for the
//               installer's real bundle program (Contents/MacOS/Corvane Installer, which opens
//               its window module as users get it) side by side with a bare Qt window of the
//               same size (bench_bare_window: a QGuiApplication and one QRasterWindow). Both are
//               measured by the same probe, FirstFrameStamp.c, loaded into each with LD_PRELOAD:
//               it stamps the first image put to the display and reports it on a pipe, and the
//               bench then ends the program. The two alternate run by run, the order turning
//               each round, both pinned to the same cores (--cores, default the first two this
//               process may use). With CORVANE_BENCH_STAGES set it also gives the medians of
//               when each side's main began and when it connected to the display. Needs an X
//               display (the probe watches the pictures go to it); offscreen it is skipped.
// animation CPU CPU time used per second of wall time while the checking indicator turns
//               (25 frames a second), in % of one core; measured in one run of this program
//               started again with --child, which builds the installer as its entry does
// peak RSS      that run's high-water resident set (VmHWM)
// Run it with a manifest address that refuses connections (the connection-error screen
// animates) and a sandboxed home: bench/ui/run-installer-bench sets all of that up.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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

// With CORVANE_BENCH_STAGES set, each child prints on standard error when each stage of its
// start ended (ms after exec): where the time to the first frame goes.
struct Stages {
  double launchedAt = 0;
  bool enabled = std::getenv("CORVANE_BENCH_STAGES") != nullptr;
  std::string line;
  void mark(const char* stage) {
    if (!enabled) return;
    char part[96];
    std::snprintf(part, sizeof part, " %s %.1f", stage, 1000 * (monotonicSeconds() - launchedAt));
    line += part;
  }
  void print() const {
    if (enabled) std::fprintf(stderr, "stages:%s\n", line.c_str());
  }
};
Stages gStages;

// The installer's delegate with the stages of its launch marked.
class StagedDelegate : public NPIAppDelegate {
 public:
  void applicationWillFinishLaunching() override {
    gStages.mark("run-loop");
    NPIAppDelegate::applicationWillFinishLaunching();
    gStages.mark("will-finish");
  }
  void applicationDidFinishLaunching() override {
    NPIAppDelegate::applicationDidFinishLaunching();
    gStages.mark("did-finish");
  }
};

// The measurement runs on the installer's own main loop, driven by one-shot timers, so that it
// adds no wake-ups of its own while the CPU time is taken.
int runChild(double launchedAt, double animationSeconds) {
  gStages.launchedAt = launchedAt;
  gStages.mark("main");
  auto& app = kit::Application::shared();
  gStages.mark("application");
  auto interface = NPIMainInterface::load(std::make_shared<StagedDelegate>());
  gStages.mark("interface");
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
  gStages.line += " frame " + std::to_string(int(1000 * (probe->drawnAt - launchedAt)));
  gStages.print();
  std::printf("%.4f %.3f %ld\n", probe->drawnAt - launchedAt, cpuPercent, peakResidentKilobytes());
  std::fflush(stdout);
  std::_Exit(0);
}

struct Result {
  double firstFrame = -1, cpuPercent = -1;
  long peakKilobytes = -1;
};

cpu_set_t gCores;

// Both sides run on the same cores.
void pinToCores() {
  sched_setaffinity(0, sizeof gCores, &gCores);
}

// The output of a child started with args (args[0] the program), its launch stamped just before.
std::string runChildProcess(std::vector<std::string> args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  char launched[64];
  std::snprintf(launched, sizeof launched, "%.9f", monotonicSeconds());
  for (auto& a : args)
    if (a == "LAUNCHED") a = launched;
  const pid_t pid = fork();
  if (pid == 0) {
    pinToCores();
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return output;
}

const char* kStampLibrary = CORVANE_FIRST_FRAME_STAMP;

// One start of program with the first-frame probe loaded: the probe's stages in seconds after
// the exec (main, display, frame), empty when the program gave none within 30 s.
std::map<std::string, double> firstFrame(const std::string& program) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const double launchedAt = monotonicSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    pinToCores();
    const int probeFd = dup(pipeFds[1]);  // without close-on-exec
    const std::string fd = std::to_string(probeFd);
    setenv("CORVANE_FIRST_FRAME_FD", fd.c_str(), 1);
    setenv("LD_PRELOAD", kStampLibrary, 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string line;
  pollfd ready{pipeFds[0], POLLIN, 0};
  char buffer[256];
  while (line.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, std::size_t(n));
  }
  close(pipeFds[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::map<std::string, double> stages;
  char name[3][16];
  double at[3];
  if (std::sscanf(line.c_str(), "%15s %lf %15s %lf %15s %lf", name[0], &at[0], name[1], &at[1],
                  name[2], &at[2]) == 6) {
    for (int i = 0; i < 3; ++i) stages[name[i]] = at[i] - launchedAt;
  }
  if (!stages.count("frame"))
    std::fprintf(stderr, "bench: %s gave no first frame\n", program.c_str());
  return stages;
}

Result runOnce(const char* self, double animationSeconds, const std::string& bundle) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", animationSeconds);
  const std::string output = runChildProcess({self, "--child", "LAUNCHED", seconds, bundle});
  Result r;
  if (std::sscanf(output.c_str(), "%lf %lf %ld", &r.firstFrame, &r.cpuPercent, &r.peakKilobytes) !=
      3)
    std::fprintf(stderr, "bench: a run gave no result (%s)\n", output.c_str());
  return r;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void summary(const char* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("%-24s median %6.1f ms, min %6.1f ms, max %6.1f ms (%zu runs)\n", what,
              1000 * values[values.size() / 2], 1000 * values.front(), 1000 * values.back(),
              values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") {
    foundation::Bundle::setMainBundlePath(argv[4]);
    foundation::ProcessInfo::setArguments(std::vector<std::string>{argv[0]});
    foundation::setLocale();
    return runChild(std::atof(argv[2]), std::atof(argv[3]));
  }
  int runs = 21;
  double seconds = 10;
  std::string bundle = CORVANE_INSTALLER_BUNDLE;
  std::string cores;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    if (option == "--bundle") bundle = argv[i + 1];
    if (option == "--cores") cores = argv[i + 1];
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  CPU_ZERO(&gCores);
  if (!cores.empty()) {
    for (std::size_t at = 0; at < cores.size();) {
      CPU_SET(std::atoi(cores.c_str() + at), &gCores);
      const auto comma = cores.find(',', at);
      at = comma == std::string::npos ? cores.size() : comma + 1;
    }
  } else {
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &gCores), ++taken;
  }
  std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string bare;
  if (length > 0) {
    self.assign(path, std::size_t(length));
    bare = self.substr(0, self.rfind('/') + 1) + "bench_bare_window";
  }

  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) == "offscreen") {
    std::printf(
        "first frame: skipped offscreen (the probe watches the pictures reach an X "
        "display)\n");
  } else {
    const std::string installer = bundle + "/Contents/MacOS/Corvane Installer";
    std::map<std::string, std::vector<double>> ours, theirs;
    for (int run = 0; run < runs; ++run) {
      // The order turns each round, so neither side always runs on a warmer machine.
      for (int side = 0; side < 2; ++side) {
        const bool installerSide = (side == 0) == (run % 2 == 0);
        if (!installerSide && bare.empty()) continue;
        const auto stages = firstFrame(installerSide ? installer : bare);
        if (!stages.count("frame")) continue;
        for (const auto& [stage, at] : stages) (installerSide ? ours : theirs)[stage].push_back(at);
      }
    }
    if (ours["frame"].empty()) return 1;
    std::printf("first frame after exec (process start to the first picture on the display):\n");
    summary("  installer", ours["frame"]);
    summary("  bare Qt window", theirs["frame"]);
    if (!theirs["frame"].empty())
      std::printf("  installer - bare (medians): %.1f ms  (goal: within 10 ms)\n",
                  1000 * (median(ours["frame"]) - median(theirs["frame"])));
    if (gStages.enabled) {
      for (const char* stage : {"main", "display", "frame"})
        std::printf("  stage %-8s median: installer %6.1f ms, bare %6.1f ms\n", stage,
                    1000 * median(ours[stage]), 1000 * median(theirs[stage]));
    }
  }
  // The animation and memory figures from one more run of the installer alone.
  const Result last = runOnce(self.c_str(), seconds, bundle);
  std::printf("CPU while the checking indicator animates: %.2f %% of one core over %.0f s\n",
              last.cpuPercent, seconds);
  std::printf("peak RSS: %.1f MB\n", last.peakKilobytes / 1024.0);
  return 0;
}
