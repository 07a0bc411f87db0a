// Tracking areas: a rectangle of a view in which the window reports the pointer's entry, exit
// and movement to an owner.
//
// The option bits are the platform's, so combinations written as numbers hold (0x1 | 0x80 |
// 0x200 = 641: entered and exited, always active, the visible rectangle). When an area is
// added while the pointer is already inside it, no entered event follows (unless assumeInside
// says the pointer starts inside, in which case only the exit is reported). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Kit/Geometry.h"

namespace kit {

class Responder;

namespace TrackingOption {
inline constexpr std::uint32_t mouseEnteredAndExited = 0x01;
inline constexpr std::uint32_t mouseMoved = 0x02;
inline constexpr std::uint32_t activeWhenFirstResponder = 0x10;
inline constexpr std::uint32_t activeInKeyWindow = 0x20;
inline constexpr std::uint32_t activeInActiveApp = 0x40;
inline constexpr std::uint32_t activeAlways = 0x80;
inline constexpr std::uint32_t assumeInside = 0x100;
// The area is the view's visible rectangle, kept up to date; the rect given is ignored.
inline constexpr std::uint32_t inVisibleRect = 0x200;
// Entry and exit are also reported while a mouse button is held.
inline constexpr std::uint32_t enabledDuringMouseDrag = 0x400;
}  // namespace TrackingOption

class TrackingArea {
 public:
  // rect is in the coordinates of the view the area is added to. The owner is not retained.
  TrackingArea(const Rect& rect, std::uint32_t options, std::weak_ptr<Responder> owner);

  const Rect& rect() const { return rect_; }
  std::uint32_t options() const { return options_; }
  std::shared_ptr<Responder> owner() const { return owner_.lock(); }
  // Whether the window last found the pointer inside.
  bool isInside() const { return inside_; }

 private:
  friend class Window;  // keeps the inside state as the pointer moves

  Rect rect_;
  std::uint32_t options_;
  std::weak_ptr<Responder> owner_;
  bool inside_;
  bool placed_ = false;  // the window has decided the starting state
};

}  // namespace kit
