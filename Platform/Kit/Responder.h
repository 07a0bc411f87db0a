// Responders: objects that take events and may hold the keyboard focus (views, view
// controllers, windows). An event a responder does not handle goes to its next responder: a
// view's controller, then its superview, up to the window.
//
// Responders are always owned through std::shared_ptr (make them with std::make_shared), so
// that windows can refer to their first responder weakly. Main thread only.
#pragma once

#include <memory>

namespace kit {

class Event;

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;

  virtual Responder* nextResponder() const { return nullptr; }

  // Focus: whether the responder takes the keyboard focus at all, and its answers when a window
  // gives or takes it (false refuses).
  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  // Each passes the event to the next responder unless overridden.
  virtual void mouseDown(const Event& event);
  virtual void mouseUp(const Event& event);
  virtual void mouseDragged(const Event& event);
  virtual void mouseMoved(const Event& event);
  virtual void mouseEntered(const Event& event);
  virtual void mouseExited(const Event& event);
  virtual void scrollWheel(const Event& event);
  virtual void keyDown(const Event& event);
  virtual void keyUp(const Event& event);
};

}  // namespace kit
