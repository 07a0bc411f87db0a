// NPIPopupMaskView: the dimmed layer between an open popup and the installer window. It takes
// every mouse press over the window's content, so nothing beneath reacts, and tells its
// delegate about clicks (the window ignores them: a click beside a popup does nothing).
#pragma once

#include <functional>

#include "Platform/Kit/View.h"

class NPIPopupMaskView : public kit::View {
 public:
  // 15 % black over the window.
  static constexpr double kDimming = 0.15;

  explicit NPIPopupMaskView(const kit::Rect& frame);

  void setClickHandler(std::function<void(NPIPopupMaskView&)> handler) {
    clickHandler_ = std::move(handler);
  }

  void mouseDown(const kit::Event& event) override;
  void mouseUp(const kit::Event& event) override;
  bool mouseDownCanMoveWindow() const override { return false; }

 private:
  std::function<void(NPIPopupMaskView&)> clickHandler_;
};
