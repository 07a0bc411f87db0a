// NPIView: a plain view by which the window can be dragged: a press on it moves a window that is
// movable by its background. Main thread only.
#pragma once

#include "Core/View/NPCoder.h"
#include "Platform/Kit/View.h"

class NPIView : public kit::View {
 public:
  explicit NPIView(const kit::Rect& frame = {}) : View(frame) {}
  explicit NPIView(const NPCoder& coder) : View(coder.frame) {}
  void awakeFromNib() {}

  bool mouseDownCanMoveWindow() const override { return true; }
};
