/*
 * Prepares the toolkit before each component test, cleans up after it and measures rendered
 * pixels. makeWindow records its windows in windows_, which TearDown closes and empties, so a test
 * need not close them itself. A typical check takes a pixel, from a known point or through inkIn,
 * computes a blended expectation with over, and hands both to looksLike.
 */
#include "tests/unit/views/ComponentFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/support/Sandbox.h"

namespace viewtest {

void ComponentTest::SetUp() {
  // The final 0 keeps a platform already chosen in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = testsupport::sandboxRoot() + "/runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  app().activate();
}

void ComponentTest::TearDown() {
  for (auto& w : windows_) w->close();
  windows_.clear();
  // Gives work queued by the closing a moment to run before the next test.
  app().runFor(0.01);
}

std::shared_ptr<TestWindow> ComponentTest::makeWindow(const kit::Rect& frame, bool show) {
  auto w = std::make_shared<TestWindow>(frame, kit::WindowStyleMask::borderless);
  windows_.push_back(w);
  if (show) w->makeKeyAndOrderFront();
  return w;
}

::testing::AssertionResult looksLike(std::optional<kit::Color> actual, kit::Color expected,
                                     double tolerance) {
  if (!actual) return ::testing::AssertionFailure() << "no pixel there";
  // The worst channel decides; alpha is not compared.
  const double d =
      std::max({std::abs(actual->red - expected.red), std::abs(actual->green - expected.green),
                std::abs(actual->blue - expected.blue)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual->description() << " instead of " << expected.description();
}

kit::Color over(kit::Color top, kit::Color bg) {
  // Black at alpha 0.2 over white gives 0.8 per channel.
  const double a = top.alpha;
  return {top.red * a + bg.red * (1 - a), top.green * a + bg.green * (1 - a),
          top.blue * a + bg.blue * (1 - a), 1};
}

std::optional<kit::Color> inkIn(const kit::Image& image, const kit::Rect& rect,
                                kit::Color background) {
  std::optional<kit::Color> best;
  // Starts below zero so that even a pixel equal to the background is taken.
  double bestDistance = -1;
  for (double y = rect.minY() + 0.5; y < rect.maxY(); y += 1)
    for (double x = rect.minX() + 0.5; x < rect.maxX(); x += 1) {
      const auto c = image.colorAt({x, y});
      if (!c) continue;
      const double d = std::abs(c->red - background.red) + std::abs(c->green - background.green) +
                       std::abs(c->blue - background.blue);
      if (d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  return best;
}

}  // namespace viewtest
