// Shared set-up of Kit's tests: the offscreen platform, the application, windows that are
// closed after each test, and small views that record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {
inline void PrintTo(const Point& p, std::ostream* os) {
  *os << toString(p);
}
inline void PrintTo(const Size& s, std::ostream* os) {
  *os << toString(s);
}
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << toString(r);
}
}  // namespace kit

namespace kittest {

// A window that may become key, as the installer's own windows do.
class KeyWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};

// A view that keeps a log of the events and focus changes that reach it.
class RecordingView : public kit::View {
 public:
  using View::View;
  std::vector<std::string> log;
  bool focusable = false;

  void mouseDown(const kit::Event&) override { log.push_back("down"); }
  void mouseUp(const kit::Event&) override { log.push_back("up"); }
  void mouseDragged(const kit::Event&) override { log.push_back("dragged"); }
  void mouseMoved(const kit::Event&) override { log.push_back("moved"); }
  void mouseEntered(const kit::Event&) override { log.push_back("entered"); }
  void mouseExited(const kit::Event&) override { log.push_back("exited"); }
  void keyDown(const kit::Event& e) override {
    log.push_back("keyDown " + std::to_string(e.keyCode()));
    View::keyDown(e);
  }
  bool acceptsFirstResponder() const override { return focusable; }
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::Application& app() { return kit::Application::shared(); }
  // A shown borderless window that can become key, closed at the end of the test.
  std::shared_ptr<KeyWindow> makeWindow(const kit::Rect& frame, bool show = true);
  // Runs the event loop until predicate holds or two seconds pass.
  bool runUntil(const std::function<bool()>& predicate, double seconds = 2.0) {
    return app().runUntil(predicate, seconds);
  }

  std::vector<std::shared_ptr<kit::Window>> windows_;
};

template <class T, class... A>
std::shared_ptr<T> addView(kit::View& parent, A&&... args) {
  auto v = std::make_shared<T>(std::forward<A>(args)...);
  parent.addSubview(v);
  return v;
}

}  // namespace kittest
