/*
 * Builds input events and remembers the last recorded pointer location. The factories go through
 * one private constructor, which stamps the time, or copy an existing event and change its type.
 * The pointer location is a single value shared by all windows, separate from the location held in
 * each event.
 */
#include "Platform/Kit/Event.h"

#include <chrono>

#include "Platform/Kit/Internal/EventState.h"
#include "Platform/Kit/Internal/KeyMap.h"

namespace kit {

namespace {
Point gMouseLocation;

double now() {
  using namespace std::chrono;
  // A steady clock never runs backwards, so differences between timestamps are usable as
  // intervals, but a value says nothing about the time of day.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void recordMouseLocation(Point screenLocation) {
  gMouseLocation = screenLocation;
}

Point Event::mouseLocation() {
  return gMouseLocation;
}

Event::Event(EventType type, Point location)
    : type_(type), location_(location), timestamp_(now()) {}

Event Event::mouseDown(Point p, int clickCount, std::uint64_t modifiers) {
  Event e(EventType::leftMouseDown, p);
  e.clickCount_ = clickCount;
  e.modifiers_ = modifiers;
  return e;
}

Event Event::mouseUp(Point p, int clickCount, std::uint64_t modifiers) {
  Event e(EventType::leftMouseUp, p);
  e.clickCount_ = clickCount;
  e.modifiers_ = modifiers;
  return e;
}

Event Event::mouseDragged(Point p, std::uint64_t modifiers) {
  Event e(EventType::leftMouseDragged, p);
  e.modifiers_ = modifiers;
  return e;
}

Event Event::mouseMoved(Point p, std::uint64_t modifiers) {
  Event e(EventType::mouseMoved, p);
  e.modifiers_ = modifiers;
  return e;
}

Event Event::scrollWheel(Point p, double dx, double dy, bool precise) {
  Event e(EventType::scrollWheel, p);
  e.deltaX_ = dx;
  e.deltaY_ = dy;
  e.precise_ = precise;
  return e;
}

Event Event::keyDown(unsigned short keyCode, std::uint64_t modifiers, std::string characters,
                     bool isRepeat) {
  Event e(EventType::keyDown, {});
  e.keyCode_ = keyCode;
  e.modifiers_ = modifiers;
  // Characters passed in win; the key code's own are looked up only when none are given.
  e.characters_ = characters.empty() ? charactersForKeyCode(keyCode) : std::move(characters);
  e.repeat_ = isRepeat;
  return e;
}

Event Event::keyUp(unsigned short keyCode, std::uint64_t modifiers, std::string characters) {
  // Reuses the character lookup in keyDown, then changes the type; the repeat flag stays false.
  Event e = keyDown(keyCode, modifiers, std::move(characters));
  e.type_ = EventType::keyUp;
  return e;
}

Event Event::entered(const Event& cause, std::shared_ptr<TrackingArea> area) {
  // Copying the cause carries over its location, modifiers, timestamp and window, so no new time
  // is taken.
  Event e = cause;
  e.type_ = EventType::mouseEntered;
  e.area_ = std::move(area);
  return e;
}

Event Event::exited(const Event& cause, std::shared_ptr<TrackingArea> area) {
  Event e = cause;
  e.type_ = EventType::mouseExited;
  e.area_ = std::move(area);
  return e;
}

bool Event::isMouseEvent() const {
  // Everything that is not a key event counts, including scroll wheel, entered and exited events.
  return !isKeyEvent();
}

}  // namespace kit
