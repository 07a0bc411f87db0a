// NPBackgroundView: a plain view filled with one colour through its layer: light grey (233 of
// 255) when made from an interface description, clear when made in code. Mouse presses pass on
// as over any plain view. It declines horizontal swipe tracking and takes forwarded scroll
// events on every axis. Main thread only.
#pragma once

#include "Core/View/NPCoder.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/View.h"

enum class NPGestureAxis : int { vertical = 0, horizontal = 1 };

class NPBackgroundView : public kit::View {
 public:
  explicit NPBackgroundView(const kit::Rect& frame = {});
  explicit NPBackgroundView(const NPCoder& coder);
  void awakeFromNib() {}

  const kit::Color& backgroundColor() const { return backgroundColor_; }
  // Does nothing for the colour it has; otherwise paints the layer with it and redraws.
  void setBackgroundColor(const kit::Color& color);

  bool wantsScrollEventsForSwipeTrackingOnAxis(NPGestureAxis axis) const {
    return axis != NPGestureAxis::horizontal;
  }
  bool wantsForwardedScrollEventsForAxis(NPGestureAxis) const { return true; }

 private:
  kit::Color backgroundColor_;
};
