// Shared set-up of the component tests: the toolkit offscreen, windows that are closed after
// each test, events injected as the native layer would send them, and colour comparisons of
// rendered pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Window.h"

namespace viewtest {

// A window that may become key and main, as the installer's window can.
class TestWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::Application& app() { return kit::Application::shared(); }
  std::shared_ptr<TestWindow> makeWindow(const kit::Rect& frame, bool show = true);
  bool runUntil(const std::function<bool()>& predicate, double seconds = 3.0) {
    return app().runUntil(predicate, seconds);
  }
  // The pointer moves to p (window coordinates), as a native move would report it.
  void moveTo(kit::Window& w, kit::Point p) { w.sendEvent(kit::Event::mouseMoved(p)); }
  void press(kit::Window& w, kit::Point p) { w.sendEvent(kit::Event::mouseDown(p)); }
  void drag(kit::Window& w, kit::Point p) { w.sendEvent(kit::Event::mouseDragged(p)); }
  void release(kit::Window& w, kit::Point p) { w.sendEvent(kit::Event::mouseUp(p)); }

  std::vector<std::shared_ptr<kit::Window>> windows_;
};

// Within tolerance (0..1) on red, green and blue.
::testing::AssertionResult looksLike(std::optional<kit::Color> actual, kit::Color expected,
                                     double tolerance = 0.04);
// The colour a translucent colour shows over an opaque background.
kit::Color over(kit::Color top, kit::Color background);
// The pixel of rect (points) that differs most from the background: a title's ink.
std::optional<kit::Color> inkIn(const kit::Image& image, const kit::Rect& rect,
                                kit::Color background);

}  // namespace viewtest
