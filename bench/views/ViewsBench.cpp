// Measures the button family as a pointer uses it, on the gallery's live window:
//
//   bench_views [--runs N]
//
//   hover repaint   the part of the window drawn again when the pointer enters and leaves a
//                   button (points squared, and the rectangle), against the window's area
//   tooltip latency from the pointer coming to rest on a button to the first paint that shows
//                   its tooltip (the tooltip delay included), median, min and max of N runs
//   wakeups at rest main-loop wake-ups during 2 s while the pointer rests and the tooltip shows
//
// Needs a display (bench/views/run-views-bench starts Xvfb) or QT_QPA_PLATFORM=offscreen. The
// pointer is Kit's own injected events, so nothing but the measured program runs.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/View/NPButton.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Timer.h"
#include "Platform/Kit/Window.h"
#include "tools/view-gallery/NPViewGallery.h"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::shared_ptr<kit::View> item(const NPGalleryLive& live, const char* name) {
  for (auto& i : live.items)
    if (i.name == name) return i.view;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  auto& app = kit::Application::shared();
  NPGalleryLive live = NPGalleryLiveWindow();
  kit::Window& window = *live.window;
  window.makeKeyAndOrderFront();
  app.activate();
  app.runFor(0.5);
  auto button = std::static_pointer_cast<NPButton>(item(live, "primary"));
  const kit::Rect b = button->convertRectToView(button->bounds(), nullptr);
  const kit::Point inside{b.midX(), b.midY()}, away{200, 100};
  const double windowArea = window.frame().width() * window.frame().height();

  // Hover in and out: what is painted again.
  window.sendEvent(kit::Event::mouseMoved(away));
  app.runFor(0.1);
  for (const auto& [label, to] : {std::pair{"in", inside}, std::pair{"out", away}}) {
    window.resetPaintStatistics();
    window.sendEvent(kit::Event::mouseMoved(to));
    app.runUntil([&] { return window.paintStatistics().paintCount > 0; }, 1);
    app.runFor(0.05);
    const auto& s = window.paintStatistics();
    std::printf("hover %-3s repaint: %llu paint(s), last %s = %.0f pt2 (button %.0f x %.0f = %.0f pt2, "
                "window %.0f pt2, %.1f%%)\n",
                label, static_cast<unsigned long long>(s.paintCount),
                kit::toString(s.lastPaintedRect).c_str(), s.lastPaintedArea, b.width(), b.height(),
                b.width() * b.height(), windowArea, 100 * s.lastPaintedArea / windowArea);
    if (label == std::string("out")) break;
    window.sendEvent(kit::Event::mouseMoved(inside));  // leave it hovered for the "out" step
  }

  // Rest to tooltip shown: a 1 ms probe runs only around the due time.
  std::vector<double> latencies;
  std::uint64_t wakeups = 0;
  for (int run = 0; run < runs; ++run) {
    window.sendEvent(kit::Event::mouseMoved(away));
    app.runFor(0.2);
    const double rest = now();
    window.sendEvent(kit::Event::mouseMoved(inside));
    double paintedAt = 0;
    // At rest nothing paints, so the first paint after the probe starts is the tooltip's.
    auto paints = [&] {
      auto tip = button->shownToolTip();
      return window.paintStatistics().paintCount +
             (tip ? tip->window()->paintStatistics().paintCount : 0);
    };
    std::uint64_t base = 0;
    std::shared_ptr<kit::Timer> probe;
    auto start = kit::Timer::scheduledTimer(NPButton::kToolTipDelay - 0.05, false, [&](kit::Timer&) {
      base = paints();
      probe = kit::Timer::scheduledTimer(0.001, true, [&](kit::Timer& t) {
        auto tip = button->shownToolTip();
        if (tip && tip->window()->isVisible() && paints() > base) {
          paintedAt = now();
          t.invalidate();
        }
      });
    });
    app.runUntil([&] { return paintedAt > 0; }, 3);
    if (probe) probe->invalidate();
    if (paintedAt > 0) latencies.push_back(paintedAt - rest);
    if (run == runs - 1 && button->shownToolTip()) {
      app.runFor(0.3);
      const auto before = app.runLoopWakeups();
      app.runFor(2.0);
      wakeups = app.runLoopWakeups() - before;
    }
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    std::printf("rest -> tooltip painted: median %.1f ms, min %.1f, max %.1f (%zu runs; delay "
                "%.0f ms, so %.1f ms beyond it)\n",
                1000 * latencies[latencies.size() / 2], 1000 * latencies.front(),
                1000 * latencies.back(), latencies.size(), 1000 * NPButton::kToolTipDelay,
                1000 * (latencies[latencies.size() / 2] - NPButton::kToolTipDelay));
  } else {
    std::printf("rest -> tooltip painted: no tooltip appeared\n");
  }
  std::printf("wakeups at rest with the tooltip shown: %llu in 2 s (one is the measuring "
              "timer's own)\n",
              static_cast<unsigned long long>(wakeups));
  return latencies.empty() ? 1 : 0;
}
