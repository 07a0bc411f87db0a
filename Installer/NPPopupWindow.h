// NPPopupWindow: the child window that carries an open popup and its mask over the installer
// window. It is borderless like its parent and still takes the keyboard focus, so the popup's
// controls can be reached with Tab. A key that no control of the popup takes (while nothing in
// it has the focus) goes to the popup itself, so Return and Escape reach an alert card
// whatever has the focus.
#pragma once

#include "Platform/Kit/Window.h"

class NPPopupWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  void keyDown(const kit::Event& event) override;

 private:
  bool forwarding_ = false;  // a key the popup passed back up its chain ends here
};
