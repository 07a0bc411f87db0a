// NPPopupWindow: the child window that carries an open popup and its mask over the installer
// window. It is borderless like its parent and still takes the keyboard focus, so the popup's
// controls can be reached with Tab.
#pragma once

#include "Platform/Kit/Window.h"

class NPPopupWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
};
