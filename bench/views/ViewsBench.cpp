// Measures the button family as a pointer uses it, on the gallery's live window:
//
//   bench_views [--runs N]
//
//   hover repaint   the part of the window drawn again when the pointer enters and leaves a
//                   button (points squared, and the rectangle), against the window's area
//   tooltip latency from the pointer coming to rest on a button to the first paint that shows
//                   its tooltip (the tooltip delay included), median, min and max of N runs
//   wakeups at rest main-loop wake-ups during 2 s while the pointer rests and the tooltip shows
//   mask blur       the paint of a 600 x 420 window whose whole content lies under the mask (the
//                   backdrop blurred), against the same paint without the mask, at the screen's
//                   scale (run with QT_SCALE_FACTOR=2 for double density); and how often the blur
//                   is computed while a control above the mask is drawn again 20 times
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
#include "Core/View/NPMaskView.h"
#include "Core/View/NPPrimaryButton.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Screen.h"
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

// A view that paints busy stripes, so that the blur has something to do.
// Each shift moves them, so the backdrop changes and its blur must be computed again.
class Stripes : public kit::View {
 public:
  using View::View;
  int phase = 0;
  void draw(const kit::Rect&, kit::GraphicsContext& c) override {
    for (int i = -1; i * 10 < bounds().width(); ++i) {
      c.setFillColor(i % 2 ? kit::Color{0, 0.47, 0.84, 1} : kit::Color::whiteColor());
      c.fillRect(kit::Rect(i * 10 + phase % 20, 0, 10, bounds().height()));
    }
  }
};

void measureBlur(int runs) {
  auto& app = kit::Application::shared();
  const kit::Rect frame(100, 100, 600, 420);
  auto window = std::make_shared<kit::Window>(frame, kit::WindowStyleMask::borderless);
  auto stripes = std::make_shared<Stripes>(kit::Rect(0, 0, 600, 420));
  window->contentView()->addSubview(stripes);
  auto mask = std::make_shared<NPMaskView>(kit::Rect(0, 0, 600, 420));
  mask->setTintColor(kit::Color{0, 0, 0, 0.15});
  window->contentView()->addSubview(mask);
  auto above = NPLoadFromInterface<NPPrimaryButton>(kit::Rect(240, 190, 120, 36));
  above->setTitle("OK");
  window->contentView()->addSubview(above);
  window->orderFront();
  app.runFor(0.3);
  // Whole-window paints, with and without the mask (the blur computed afresh each time).
  auto timePaints = [&](bool masked) {
    mask->setHidden(!masked);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      ++stripes->phase;
      stripes->setNeedsDisplay(true);
      const double start = now();
      window->displayIfNeeded();
      t.push_back(now() - start);
    }
    std::sort(t.begin(), t.end());
    return t;
  };
  const auto plain = timePaints(false);
  window->resetPaintStatistics();
  const auto masked = timePaints(true);
  const auto blurs = window->paintStatistics().backdropBlurCount;
  std::printf(
      "mask blur 600 x 420 at scale %.0f: paint %.2f ms with the mask (min %.2f, max "
      "%.2f), %.2f ms without: the blur adds %.2f ms (%llu blurs in %d frames)\n",
      window->screen() ? window->screen()->backingScaleFactor() : 1.0,
      1000 * masked[masked.size() / 2], 1000 * masked.front(), 1000 * masked.back(),
      1000 * plain[plain.size() / 2], 1000 * (masked[masked.size() / 2] - plain[plain.size() / 2]),
      static_cast<unsigned long long>(blurs), runs);
  // A control above the mask drawn again: the backdrop behind the mask has not changed.
  window->displayIfNeeded();
  window->resetPaintStatistics();
  for (int i = 0; i < 20; ++i) {
    above->setFlag(i % 2 ? NPButtonState::active : NPButtonState::active | NPButtonState::hovered);
    window->displayIfNeeded();
  }
  std::printf("mask blur computed %llu time(s) over %llu paints of a button above it\n",
              static_cast<unsigned long long>(window->paintStatistics().backdropBlurCount),
              static_cast<unsigned long long>(window->paintStatistics().paintCount));
  window->close();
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
    std::printf(
        "hover %-3s repaint: %llu paint(s), last %s = %.0f pt2 (button %.0f x %.0f = %.0f pt2, "
        "window %.0f pt2, %.1f%%)\n",
        label, static_cast<unsigned long long>(s.paintCount),
        kit::toString(s.lastPaintedRect).c_str(), s.lastPaintedArea, b.width(), b.height(),
        b.width() * b.height(), windowArea, 100 * s.lastPaintedArea / windowArea);
    if (label == std::string("out")) break;
    window.sendEvent(kit::Event::mouseMoved(inside));  // leave it hovered for the "out" step
  }

  // The idle baseline: the pointer away from everything, nothing shown.
  window.sendEvent(kit::Event::mouseMoved(away));
  app.runFor(0.3);
  const auto idleBefore = app.runLoopWakeups();
  app.runFor(2.0);
  const auto idleWakeups = app.runLoopWakeups() - idleBefore;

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
    auto start =
        kit::Timer::scheduledTimer(NPButton::kToolTipDelay - 0.05, false, [&](kit::Timer&) {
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
    std::printf(
        "rest -> tooltip painted: median %.1f ms, min %.1f, max %.1f (%zu runs; delay "
        "%.0f ms, so %.1f ms beyond it)\n",
        1000 * latencies[latencies.size() / 2], 1000 * latencies.front(), 1000 * latencies.back(),
        latencies.size(), 1000 * NPButton::kToolTipDelay,
        1000 * (latencies[latencies.size() / 2] - NPButton::kToolTipDelay));
  } else {
    std::printf("rest -> tooltip painted: no tooltip appeared\n");
  }
  std::printf(
      "wakeups at rest with the tooltip shown: %llu in 2 s; idle with nothing shown: %llu "
      "in 2 s (the measuring wait's own included)\n",
      static_cast<unsigned long long>(wakeups), static_cast<unsigned long long>(idleWakeups));
  live.window->close();
  measureBlur(runs);
  return latencies.empty() ? 1 : 0;
}
