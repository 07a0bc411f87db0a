// Input events as Kit's windows dispatch them: mouse, scroll wheel, keys, and the entered and
// exited events of tracking areas.
//
// Locations are in the window's bottom-up coordinates. The factories build events as the
// native layer does, so that tests can inject them with Window::sendEvent. A value type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/KeyCode.h"

namespace kit {

class TrackingArea;
class Window;

enum class EventType {
  leftMouseDown,
  leftMouseUp,
  leftMouseDragged,
  mouseMoved,
  mouseEntered,
  mouseExited,
  scrollWheel,
  keyDown,
  keyUp,
};

// Modifier bits with the platform's values. On this system "command" is the Ctrl key, the
// shortcut key of the desktop, and "control" is the Super (Meta) key.
namespace ModifierFlag {
inline constexpr std::uint64_t shift = 1u << 17;
inline constexpr std::uint64_t control = 1u << 18;
inline constexpr std::uint64_t option = 1u << 19;
inline constexpr std::uint64_t command = 1u << 20;
}  // namespace ModifierFlag

class Event {
 public:
  static Event mouseDown(Point locationInWindow, int clickCount = 1, std::uint64_t modifiers = 0);
  static Event mouseUp(Point locationInWindow, int clickCount = 1, std::uint64_t modifiers = 0);
  static Event mouseDragged(Point locationInWindow, std::uint64_t modifiers = 0);
  static Event mouseMoved(Point locationInWindow, std::uint64_t modifiers = 0);
  // Positive deltaY scrolls towards the top of the content (the wheel turned away from the
  // user); deltas are in lines unless precise, in points when precise.
  static Event scrollWheel(Point locationInWindow, double deltaX, double deltaY,
                           bool precise = false);
  // characters defaults to the character of the key code where it has one (space, tab,
  // return, letters).
  static Event keyDown(unsigned short keyCode, std::uint64_t modifiers = 0,
                       std::string characters = {}, bool isRepeat = false);
  static Event keyUp(unsigned short keyCode, std::uint64_t modifiers = 0,
                     std::string characters = {});
  static Event entered(const Event& cause, std::shared_ptr<TrackingArea> area);
  static Event exited(const Event& cause, std::shared_ptr<TrackingArea> area);

  // The pointer's location on the screen as Kit last saw it (any window's mouse event,
  // native or injected).
  static Point mouseLocation();

  EventType type() const { return type_; }
  Point locationInWindow() const { return location_; }
  int clickCount() const { return clickCount_; }
  std::uint64_t modifierFlags() const { return modifiers_; }
  unsigned short keyCode() const { return keyCode_; }
  const std::string& characters() const { return characters_; }
  bool isARepeat() const { return repeat_; }
  double scrollingDeltaX() const { return deltaX_; }
  double scrollingDeltaY() const { return deltaY_; }
  bool hasPreciseScrollingDeltas() const { return precise_; }
  // Seconds on a monotonic clock.
  double timestamp() const { return timestamp_; }
  // The window the event was sent to (set when it is dispatched), else null.
  Window* window() const { return window_; }
  // For entered and exited events: the tracking area.
  const std::shared_ptr<TrackingArea>& trackingArea() const { return area_; }

  bool isMouseEvent() const;
  bool isKeyEvent() const { return type_ == EventType::keyDown || type_ == EventType::keyUp; }

  // Set by the window that dispatches the event.
  void setWindow(Window* window) { window_ = window; }
  // Where the event happened on the screen, when the native layer knows it (injected events
  // take their window's frame at the time they are sent).
  const std::optional<Point>& screenLocation() const { return screenLocation_; }
  void setScreenLocation(Point p) { screenLocation_ = p; }

 private:
  Event(EventType type, Point location);

  EventType type_;
  Point location_;
  int clickCount_ = 0;
  std::uint64_t modifiers_ = 0;
  unsigned short keyCode_ = KeyCode::unknown;
  std::string characters_;
  bool repeat_ = false;
  double deltaX_ = 0, deltaY_ = 0;
  bool precise_ = false;
  double timestamp_ = 0;
  Window* window_ = nullptr;
  std::optional<Point> screenLocation_;
  std::shared_ptr<TrackingArea> area_;
};

}  // namespace kit
