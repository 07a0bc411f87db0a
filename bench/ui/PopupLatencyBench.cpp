// Measures how fast the exit-or-not question comes up:
//
//   bench_popup_latency [--runs N]
//
//   card latency   from the release of the mouse over the cancel button of the license screen to
//                  the end of the first drawing pass that shows the card over its mask, the
//                  backdrop's blur included: the first frame of the card's fade; median, min and
//                  max of N runs (20 by default)
//   faded in       from the same release to the fade's last step (card and mask at full
//                  strength, drawn in that turn's pass)
//
// The installer's real window, view controller and flow, with an engine that stops at the
// license screen; the card is answered with Escape between runs (outside the timed part). The
// pointer is Kit's own injected events. Needs a display (bench/ui/run-popup-bench starts Xvfb)
// or QT_QPA_PLATFORM=offscreen.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/ViewControllers/NPIViewController.h"
#include "Installer/NPIWindow.h"
#include "Installer/NPPopupWindow.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/KeyCode.h"
#include "Platform/Kit/Timer.h"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Answers the two checks at once: no new installer, one package to install.
class LicenseEngine : public NPUpdateEngine {
 public:
  void checkInstallerUpdateWithcompletionHandler(NPInstallerCheckHandler handler) override {
    handler(nullptr, nullptr);
  }
  void checkUpdateWithcompletionHandler(NPUpdateCheckHandler handler) override {
    handler(NPINI::initWithString("[Mac_Application_1.0.0.1]\nLatestVersion=1.0.0.1\n")->sections(),
            nullptr, std::nullopt);
  }
  void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler) override {}
  void updateInstaller(std::shared_ptr<NPINISection>, NPProgressHandler,
                       NPInstallerUpdateHandler) override {}
  void updateWithSections(NPSectionList, NPProgressHandler, NPSectionsUpdateHandler) override {}
  void launchApp() override {}
  void launchInstaller() override {}
  bool updating() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  foundation::Bundle::setMainBundlePath(CORVANE_INSTALLER_BUNDLE);
  auto& app = kit::Application::shared();
  app.activate();

  auto window = std::make_shared<NPIWindow>(kit::Rect(200, 200, 600, 420), 0);
  auto controller =
      NPIViewController::initWithDependencies({std::make_shared<LicenseEngine>(), nullptr, [] {}});
  window->contentView()->addSubview(controller->view());
  window->makeKeyAndOrderFront();
  app.runFor(0.3);
  controller->flow().handleNetworkReachableNotification();  // straight to the license screen
  app.runFor(0.3);

  auto& cancel = *controller->elements().cancelButton;
  const kit::Point at =
      cancel.convertPointToView({cancel.bounds().midX(), cancel.bounds().midY()}, nullptr);
  std::vector<double> latencies, settles;
  std::uint64_t blurs = 0;
  for (int run = 0; run < runs; ++run) {
    window->sendEvent(kit::Event::mouseMoved(at));
    window->sendEvent(kit::Event::mouseDown(at));
    app.runFor(0.05);
    window->resetPaintStatistics();
    double shownAt = -1, settledAt = -1;
    // Looks after every turn of the main loop whether a pass has drawn the card and its blur,
    // then whether the fade has taken its last step (drawn in the pass of that turn). (In both
    // modes: the card runs in a modal session.)
    auto poll = kit::Timer::timer(0, true, [&](kit::Timer& timer) {
      if (shownAt < 0 && window->popupView() && window->paintStatistics().backdropBlurCount > 0)
        shownAt = now();
      if (shownAt > 0 && !window->isPopupFading()) {
        settledAt = now();
        timer.invalidate();
      }
    });
    poll->addToRunLoop(kit::RunLoopMode::defaultMode);
    poll->addToRunLoop(kit::RunLoopMode::modalPanel);
    const double releasedAt = now();
    window->sendEvent(kit::Event::mouseUp(at));
    app.runUntil([&] { return settledAt > 0; }, 3);
    poll->invalidate();
    if (shownAt < 0) {
      std::fprintf(stderr, "run %d: the card did not come up (open %d, blurs %llu, cancel %s)\n",
                   run + 1, window->popupView() != nullptr,
                   (unsigned long long)window->paintStatistics().backdropBlurCount,
                   cancel.isHiddenOrHasHiddenAncestor() ? "hidden" : "shown");
      return 1;
    }
    latencies.push_back((shownAt - releasedAt) * 1000);
    if (settledAt > 0) settles.push_back((settledAt - releasedAt) * 1000);
    blurs += window->paintStatistics().backdropBlurCount;
    // Resume, outside the timed part.
    window->popupWindow()->sendEvent(kit::Event::keyDown(kit::KeyCode::escape));
    app.runFor(0.1);
    if (window->popupView()) {
      std::fprintf(stderr, "run %d: Escape did not resume\n", run + 1);
      return 1;
    }
  }
  auto report = [](const char* what, std::vector<double> values, const char* goal) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("%s, %zu runs:\n  median %.2f ms  min %.2f ms  max %.2f ms%s\n", what, n, median,
                values.front(), values.back(), goal);
  };
  report("card latency (cancel released -> first frame of the fade: card and blurred mask)",
         latencies, "  (goal: under 50 ms)");
  report("faded in (cancel released -> the fade's last step)", settles, "  (fade: 150 ms)");
  std::printf("  backdrop blurs computed per opening: %.1f\n", double(blurs) / runs);
  window->close();
  return 0;
}
