// What Kit's drawing costs in the installer's window size (600 x 420 points), at the backing
// scale the screen has (QT_SCALE_FACTOR=2 for double density; run-kit-bench runs both):
//
// - BackdropBlurFrame: one frame in which what lies behind a blurring mask changed, so the
//   blur of the whole backdrop is computed (the cost of showing a popup's mask, or of a
//   backdrop that changes beneath it).
// - FrameOverKeptBlur: one frame in which a button on the popup card changes; the blurred
//   backdrop is taken from the cache. The counter blurs_per_frame proves it.
// - HoverFrame: a button-sized view hovered in or out: the area repainted per frame.
// - IdleWakeups: wake-ups of the main loop in one second at rest (after the hover).
// - BlurQuality: the blur's largest deviation from a true Gaussian across a sharp edge.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Filter.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Screen.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace {

using kit::Color;
using kit::Rect;

class Fill : public kit::View {
 public:
  Fill(const Rect& frame, Color color) : View(frame), color(color) {}
  void draw(const Rect&, kit::GraphicsContext& context) override {
    context.setFillColor(color);
    context.fillRect(bounds());
  }
  Color color;
};

// Busy content: stripes of colour and text-sized blocks, so the blur has real work.
void fillBusy(kit::View& content) {
  for (int i = 0; i < 30; ++i) {
    const double t = i / 30.0;
    content.addSubview(std::make_shared<Fill>(Rect(i * 20, 0, 10, 420), Color{t, 1 - t, 0.5, 1}));
  }
  for (int i = 0; i < 12; ++i)
    content.addSubview(
        std::make_shared<Fill>(Rect(40 + i * 45, 200 + (i % 3) * 30, 30, 12), Color::blackColor()));
}

struct Scene {
  std::shared_ptr<kit::Window> window;
  std::shared_ptr<Fill> behind, onCard;
  std::shared_ptr<kit::View> mask;

  explicit Scene(bool withMask) {
    window =
        std::make_shared<kit::Window>(Rect(100, 100, 600, 420), kit::WindowStyleMask::borderless);
    window->setBackgroundColor(Color::whiteColor());
    kit::View& content = *window->contentView();
    fillBusy(content);
    behind = std::make_shared<Fill>(Rect(20, 300, 80, 30), Color::redColor());
    content.addSubview(behind);
    if (withMask) {
      mask = std::make_shared<kit::View>(content.bounds());
      mask->setWantsLayer(true);
      auto blur = kit::Filter::filterWithName("CIGaussianBlur");
      blur->setDefaults();
      blur->setValue("inputRadius", 3);
      mask->layer()->setBackgroundFilters({blur});
      mask->layer()->setBackgroundColor(Color{0, 0, 0, 0.15});
      content.addSubview(mask);
      auto card = std::make_shared<Fill>(Rect(150, 110, 300, 200), Color::whiteColor());
      content.addSubview(card);
      onCard = std::make_shared<Fill>(Rect(20, 20, 100, 24), Color::blueColor());
      card->addSubview(onCard);
    } else {
      onCard = std::make_shared<Fill>(Rect(250, 40, 100, 24), Color::blueColor());
      content.addSubview(onCard);
    }
    window->orderFront();
    window->displayIfNeeded();
    window->resetPaintStatistics();
  }
  ~Scene() { window->close(); }
};

double scale() {
  auto s = kit::Screen::mainScreen();
  return s ? s->backingScaleFactor() : 1.0;
}

void BackdropBlurFrame(benchmark::State& state) {
  Scene scene(true);
  int n = 0;
  for (auto _ : state) {
    scene.behind->color = (++n % 2) ? Color{0, 1, 0, 1} : Color::redColor();
    scene.behind->setNeedsDisplay(true);
    scene.window->displayIfNeeded();
    // The blur's reach beyond the change is drawn on the next turn: part of the same frame.
    scene.window->displayIfNeeded();
  }
  const auto& s = scene.window->paintStatistics();
  state.counters["blurs_per_frame"] = double(s.backdropBlurCount) / double(state.iterations());
  state.counters["scale"] = scale();
  state.counters["device_px"] = 600 * 420 * scale() * scale();
}

void FrameOverKeptBlur(benchmark::State& state) {
  Scene scene(true);
  int n = 0;
  for (auto _ : state) {
    scene.onCard->color = (++n % 2) ? Color{0.1, 0.6, 1, 1} : Color::blueColor();
    scene.onCard->setNeedsDisplay(true);
    scene.window->displayIfNeeded();
  }
  const auto& s = scene.window->paintStatistics();
  state.counters["blurs_per_frame"] = double(s.backdropBlurCount) / double(state.iterations());
  state.counters["painted_pt2"] = s.lastPaintedArea;
  state.counters["scale"] = scale();
}

void HoverFrame(benchmark::State& state) {
  Scene scene(false);
  int n = 0;
  for (auto _ : state) {
    scene.onCard->color = (++n % 2) ? Color{0.1, 0.6, 1, 1} : Color::blueColor();
    scene.onCard->setNeedsDisplay(true);
    scene.window->displayIfNeeded();
  }
  const auto& s = scene.window->paintStatistics();
  state.counters["painted_pt2"] = s.lastPaintedArea;
  state.counters["window_pt2"] = 600 * 420;
  state.counters["offscreen_px"] = double(s.lastOffscreenPixels);
}

void IdleWakeups(benchmark::State& state) {
  Scene scene(false);
  auto& app = kit::Application::shared();
  std::uint64_t woke = 0;
  for (auto _ : state) {
    scene.onCard->setNeedsDisplay(true);  // a hover change, then rest
    app.runFor(0.05);
    const auto before = app.runLoopWakeups();
    app.runFor(1.0);
    woke += app.runLoopWakeups() - before;
  }
  // runFor's own end is one of them.
  state.counters["wakeups_per_s"] = double(woke) / double(state.iterations());
}

void BlurQuality(benchmark::State& state) {
  // Black left half, white right half, blurred with radius 3 by a mask over it.
  auto window =
      std::make_shared<kit::Window>(Rect(100, 100, 200, 60), kit::WindowStyleMask::borderless);
  window->setBackgroundColor(Color::whiteColor());
  window->contentView()->addSubview(
      std::make_shared<Fill>(Rect(0, 0, 100, 60), Color::blackColor()));
  auto mask = std::make_shared<kit::View>(Rect(0, 0, 200, 60));
  mask->setWantsLayer(true);
  const double radius = 3;
  mask->layer()->setBackgroundBlurRadius(radius);
  window->contentView()->addSubview(mask);
  double worst = 0;
  for (auto _ : state) {
    auto image = window->renderToImage();
    worst = 0;
    const double step = 1 / image->scale();  // one device pixel
    for (double x = 100 - 4 * radius + step / 2; x <= 100 + 4 * radius; x += step) {
      auto c = image->colorAt({x, 30});  // the pixel whose centre is x
      if (!c) continue;
      const double expected = 0.5 * (1 + std::erf((x - 100) / (radius * std::sqrt(2.0))));
      worst = std::max(worst, std::abs(c->red - expected));
    }
  }
  state.counters["max_error"] = worst;
}

BENCHMARK(BackdropBlurFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(FrameOverKeptBlur)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(HoverFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(IdleWakeups)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BlurQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kit::Application::shared();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
