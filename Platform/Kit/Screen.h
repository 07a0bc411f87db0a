// Screens: their frames in Kit's screen coordinates (bottom-up points, origin at the bottom
// left of the primary screen), the part not covered by panels and docks, and the number of
// device pixels per point. A Screen is a snapshot of those values when it was asked for.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Kit/Geometry.h"

namespace kit {

class Image;

class Screen {
 public:
  // The screen of the key window, else the primary screen; null when there is none.
  static std::shared_ptr<Screen> mainScreen();
  // All screens, the primary one first.
  static std::vector<std::shared_ptr<Screen>> screens();
  // The screen that holds the largest part of rect (screen coordinates), else null.
  static std::shared_ptr<Screen> screenForRect(const Rect& rect);
  // What the screens show now inside rect (screen coordinates), every window included, at one
  // pixel per device pixel of the primary screen; null when the display cannot be read.
  static std::shared_ptr<Image> captureImage(const Rect& rect);

  const Rect& frame() const { return frame_; }
  const Rect& visibleFrame() const { return visibleFrame_; }
  CGFloat backingScaleFactor() const { return scale_; }
  const std::string& name() const { return name_; }

  Screen(Rect frame, Rect visibleFrame, CGFloat scale, std::string name)
      : frame_(frame), visibleFrame_(visibleFrame), scale_(scale), name_(std::move(name)) {}

 private:
  Rect frame_;
  Rect visibleFrame_;
  CGFloat scale_;
  std::string name_;
};

}  // namespace kit
