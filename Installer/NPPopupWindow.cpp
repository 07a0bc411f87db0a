#include "Installer/NPPopupWindow.h"

#include "Platform/Kit/KeyCode.h"

// The popup lies above the mask: the content view's last subview.
void NPPopupWindow::keyDown(const kit::Event& event) {
  const auto& content = contentView();
  if (forwarding_ || event.keyCode() == kit::KeyCode::tab || !content ||
      content->subviews().empty()) {
    Window::keyDown(event);
    return;
  }
  auto popup = content->subviews().back();
  forwarding_ = true;
  popup->keyDown(event);
  forwarding_ = false;
}
