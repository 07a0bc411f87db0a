// Accessibility: what assistive technology (a screen reader, a switch device, a test client)
// learns of a window that draws every control itself. Each view answers the platform's
// accessibility questions: its role, its name (label), its description (help, a tooltip's
// text), its value, its states and the actions it can perform. Kit hands these answers to the
// platform's accessibility service (AT-SPI on Linux), so the custom-drawn window reads as a
// tree of ordinary controls.
//
// The tree: a window's accessible children are the accessible elements among its content
// view's descendants; a view whose role is `none` is not an element and its children take its
// place. Hidden views and their subtrees are not in the tree. A child window drawn into its
// parent (a popup) belongs to the parent's tree; while it runs a modal session, the elements
// behind it leave the tree and refuse their actions, as they refuse the pointer. Parts of a view
// that are not views (the links of a sentence) are AccessibilityElement objects the view lists
// with setAccessibilityCustomElements.
//
// Kit's own views answer for themselves (a button is a button named by its title, a text view
// is text, an image view an image); a component sets what only it knows (a progress bar's
// value, a label for an image-only control) with the setters or by overriding the answers.
// Changes are told to the service with accessibilityPostNotification.
//
// Actions from assistive technology run on the main thread on a later turn of the event loop,
// never inside the service's request, so an action that opens a modal session does not hold
// the client waiting. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Geometry.h"

namespace kit {

class View;
class Window;

enum class AccessibilityRole {
  none,               // not an element: its children stand in its place
  group,              // a container that is read as one part (a notice)
  dialog,             // an in-window alert card
  button,             // a push button or a window control
  checkBox,           // a toggle with a checked state
  link,               // a link inside a text
  staticText,         // text to read: a label, a message, a sentence
  image,              // a picture with a name
  progressIndicator,  // a bar with a value from 0 to 100
  busyIndicator,      // an animation that says work goes on, without a value
  toolTip,            // a tooltip's own window
};

enum class AccessibilityAction {
  press,     // as a click
  toggle,    // flips a checkbox (as a click on it)
  setFocus,  // gives it the keyboard focus
};

// A value inside a range (a progress bar's percentage).
struct AccessibilityRangeValue {
  double value = 0;
  double minimum = 0;
  double maximum = 100;
};

enum class AccessibilityNotification {
  focusedElementChanged,  // it took the keyboard focus
  titleChanged,           // its name changed
  helpChanged,            // its description changed
  valueChanged,           // its value changed (a progress step, a new text)
  stateChanged,           // enabled, checked or busy changed
  // It came into the tree or left it (shown, hidden, added, removed), or its children changed.
  created,
  destroyed,
  // Its text changed and is worth reading out now, wherever the focus is (a status message).
  announcementRequested,
  dialogStarted,  // a dialog opened over the window
  dialogEnded,
};

// The answers every accessible object gives. Views implement it; so do AccessibilityElement
// objects for parts of a view.
class Accessible {
 public:
  virtual ~Accessible();

  // Role, name and description: a value set with the setter wins over the object's own answer.
  AccessibilityRole accessibilityRole() const;
  void setAccessibilityRole(std::optional<AccessibilityRole> role);
  std::string accessibilityLabel() const;
  void setAccessibilityLabel(std::optional<std::string> label);
  std::string accessibilityHelp() const;
  void setAccessibilityHelp(std::optional<std::string> help);

  // A text value (what a text area holds); empty when it has none.
  virtual std::string accessibilityValue() const { return {}; }
  // A value in a range (a progress bar), when it has one.
  virtual std::optional<AccessibilityRangeValue> accessibilityRangeValue() const {
    return std::nullopt;
  }
  // Checked or not for a toggle; nothing for every other role.
  virtual std::optional<bool> isAccessibilityChecked() const { return std::nullopt; }
  virtual bool isAccessibilityEnabled() const { return true; }
  virtual bool isAccessibilityFocused() const { return false; }
  virtual bool isAccessibilityFocusable() const { return false; }
  // Work goes on (an animated indicator that runs).
  virtual bool isAccessibilityBusy() const { return false; }

  // Actions it can perform, in the order a client lists them; performs one (false when it
  // cannot now: disabled, hidden, behind a modal popup).
  virtual std::vector<AccessibilityAction> accessibilityActions() const { return {}; }
  virtual bool accessibilityPerformAction(AccessibilityAction) { return false; }

  // Where it lies, in its window's coordinates; the window it is shown in (null for none).
  virtual Rect accessibilityFrameInWindow() const = 0;
  virtual Window* accessibilityWindow() const = 0;

 protected:
  // The answers without a setter's value.
  virtual AccessibilityRole defaultAccessibilityRole() const { return AccessibilityRole::none; }
  virtual std::string defaultAccessibilityLabel() const { return {}; }
  virtual std::string defaultAccessibilityHelp() const { return {}; }

 private:
  std::optional<AccessibilityRole> role_;
  std::optional<std::string> label_;
  std::optional<std::string> help_;
};

// A part of a view that is not a view of its own, such as a link inside a sentence: the view
// lists it (View::setAccessibilityCustomElements) and it lies at a frame in the view's bounds.
// Its action runs the handler given for it.
class AccessibilityElement : public Accessible,
                             public std::enable_shared_from_this<AccessibilityElement> {
 public:
  using Handler = std::function<bool(AccessibilityAction action)>;

  AccessibilityElement(AccessibilityRole role, std::string label);
  ~AccessibilityElement() override;

  // The view that lists it (set by setAccessibilityCustomElements).
  View* parentView() const { return parent_; }
  const Rect& frameInParentView() const { return frame_; }
  void setFrameInParentView(const Rect& frame) { frame_ = frame; }
  // Whether it is the part the keyboard has selected: while its view holds the focus, it is the
  // focused element instead of the view.
  void setAccessibilityFocused(bool focused);
  void setActions(std::vector<AccessibilityAction> actions, Handler handler);

  bool isAccessibilityFocused() const override;
  bool isAccessibilityFocusable() const override { return focusable_; }
  void setAccessibilityFocusable(bool focusable) { focusable_ = focusable; }
  std::vector<AccessibilityAction> accessibilityActions() const override { return actions_; }
  bool accessibilityPerformAction(AccessibilityAction action) override;
  Rect accessibilityFrameInWindow() const override;
  Window* accessibilityWindow() const override;

 protected:
  AccessibilityRole defaultAccessibilityRole() const override { return role_; }
  std::string defaultAccessibilityLabel() const override { return label_; }

 private:
  friend class View;
  AccessibilityRole role_;
  std::string label_;
  View* parent_ = nullptr;
  Rect frame_;
  bool focused_ = false;
  bool focusable_ = false;
  std::vector<AccessibilityAction> actions_;
  Handler handler_;
};

// The tree as the service sees it (see the top of this file), for the bridge and for tests.
std::vector<Accessible*> accessibilityChildren(const Window& window);
std::vector<Accessible*> accessibilityChildren(const Accessible& element);
// The nearest element above it; null when its window is its parent.
Accessible* accessibilityParent(const Accessible& element);
// The window whose native surface shows this one: itself, or the parent it is drawn into.
Window* accessibilityHostWindow(const Window& window);

// Tells the platform's accessibility service about a change of element. Nothing happens while
// no service listens, or when the element is in no window.
void accessibilityPostNotification(Accessible& element, AccessibilityNotification notification);

// Whether an action of an element may run now: it is in the tree of a visible window and no
// modal session of another window holds the application.
bool isAccessibilityReachable(const Accessible& element);

}  // namespace kit
