/*
 * Answers what assistive technology asks about Kit's windows: an object's role and texts, the tree
 * of elements, and whether an action may run now. The tree is not stored; it is collected from the
 * view hierarchy at each call and handed out as plain pointers, so a result is good only while
 * those views and parts live. Changes pass through accessibilityPostNotification, which drops
 * those of elements without a window and gives the rest to the bridge.
 */
#include "Platform/Kit/Accessibility.h"

#include <algorithm>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/AccessibilityBridge.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

// ---- Accessible --------------------------------------------------------------------------------

Accessible::~Accessible() {
  // The derived parts are already destroyed here, so the pointer can serve only as an identity:
  // asking the object for its window or frame would call a pure virtual.
  accessibilityElementDidEnd(this);
}

AccessibilityRole Accessible::accessibilityRole() const {
  return role_ ? *role_ : defaultAccessibilityRole();
}
void Accessible::setAccessibilityRole(std::optional<AccessibilityRole> role) {
  role_ = role;
}

std::string Accessible::accessibilityLabel() const {
  return label_ ? *label_ : defaultAccessibilityLabel();
}
void Accessible::setAccessibilityLabel(std::optional<std::string> label) {
  // Compared before the move, which empties the argument. The stored optionals are compared, not
  // the answers, so going from unset to a text equal to the default still posts.
  const bool changed = label != label_;
  label_ = std::move(label);
  if (changed) accessibilityPostNotification(*this, AccessibilityNotification::titleChanged);
}

std::string Accessible::accessibilityHelp() const {
  return help_ ? *help_ : defaultAccessibilityHelp();
}
void Accessible::setAccessibilityHelp(std::optional<std::string> help) {
  const bool changed = help != help_;
  help_ = std::move(help);
  if (changed) accessibilityPostNotification(*this, AccessibilityNotification::helpChanged);
}

// ---- AccessibilityElement ----------------------------------------------------------------------

AccessibilityElement::AccessibilityElement(AccessibilityRole role, std::string label)
    : role_(role), label_(std::move(label)) {}

AccessibilityElement::~AccessibilityElement() = default;

void AccessibilityElement::setAccessibilityFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  // Only gaining the focus is told. Clearing the flag posts nothing, and neither does setting it
  // while the parent view is not the first responder.
  if (isAccessibilityFocused())
    accessibilityPostNotification(*this, AccessibilityNotification::focusedElementChanged);
}

bool AccessibilityElement::isAccessibilityFocused() const {
  return focused_ && parent_ && parent_->window() && parent_->window()->firstResponder() == parent_;
}

void AccessibilityElement::setActions(std::vector<AccessibilityAction> actions, Handler handler) {
  actions_ = std::move(actions);
  handler_ = std::move(handler);
}

bool AccessibilityElement::accessibilityPerformAction(AccessibilityAction action) {
  if (!isAccessibilityReachable(*this) || !handler_) return false;
  if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
  // The handler may drop the last other reference to this element, which would destroy handler_
  // while it runs. The element must be owned by a shared_ptr, or shared_from_this throws.
  auto keep = shared_from_this();
  return handler_(action);
}

Rect AccessibilityElement::accessibilityFrameInWindow() const {
  return parent_ ? parent_->convertRectToView(frame_, nullptr) : Rect();
}

Window* AccessibilityElement::accessibilityWindow() const {
  return parent_ ? parent_->window() : nullptr;
}

// ---- The tree ----------------------------------------------------------------------------------

namespace {

// Whether an element above it among its siblings covers it whole (a notice laid over the
// content): what the pointer cannot reach, assistive technology does not find either.
bool coveredBySibling(const std::vector<std::shared_ptr<View>>& siblings, std::size_t index) {
  const Rect& frame = siblings[index]->frame();
  // Later siblings lie above earlier ones, so only those after index count. Each is tested alone:
  // a view half under one notice and half under another stays in the tree.
  for (std::size_t j = index + 1; j < siblings.size(); ++j) {
    const View& above = *siblings[j];
    if (!above.isHidden() && above.isAccessibilityElement() && above.frame().contains(frame))
      return true;
  }
  return false;
}

// Goes depth first and stops at each element it meets, so out receives only the nearest elements
// below view, never view itself. A view that is no element is replaced by what it contains. The
// parts listed by a view follow its subviews.
void collectElements(const View& view, std::vector<Accessible*>& out) {
  const auto& subviews = view.subviews();
  for (std::size_t i = 0; i < subviews.size(); ++i) {
    const auto& s = subviews[i];
    if (s->isHidden() || coveredBySibling(subviews, i)) continue;
    if (s->isAccessibilityElement())
      out.push_back(s.get());
    else
      collectElements(*s, out);
  }
  for (const auto& e : view.accessibilityCustomElements()) out.push_back(e.get());
}

// The child windows drawn into this window's surface that are shown now.
std::vector<Window*> compositedChildren(const Window& window) {
  std::vector<Window*> out;
  for (const auto& c : window.childWindows())
    if (c->isCompositedIntoParent() && c->isVisible()) out.push_back(c.get());
  return out;
}

bool holds(const Window& outer, const Window* inner) {
  // Climbs only while a window is drawn into its parent. For a popup drawn into W the walk reaches
  // W and answers true; a child with a surface of its own ends the walk at once. A window holds
  // itself, which modalInside has to exclude.
  for (const Window* w = inner; w; w = w->isCompositedIntoParent() ? w->parentWindow() : nullptr)
    if (w == &outer) return true;
  return false;
}

// The modal window drawn into this one's surface, if a modal session runs for one.
const Window* modalInside(const Window& window) {
  const Window* modal = Application::shared().modalWindow();
  return modal && modal != &window && holds(window, modal) ? modal : nullptr;
}

}  // namespace

std::vector<Accessible*> accessibilityChildren(const Window& window) {
  std::vector<Accessible*> out;
  if (const Window* modal = modalInside(window)) {
    // Only the popup's content: what lies behind it takes no input while it runs.
    if (modal->contentView()) {
      if (modal->contentView()->isAccessibilityElement())
        out.push_back(modal->contentView().get());
      else
        collectElements(*modal->contentView(), out);
    }
    return out;
  }
  // Hidden content adds nothing, but the child windows below are still visited. Their elements are
  // appended after the content's in one flat list, with no entry for the child window itself.
  if (const auto& content = window.contentView(); content && !content->isHidden()) {
    if (content->isAccessibilityElement())
      out.push_back(content.get());
    else
      collectElements(*content, out);
  }
  for (Window* child : compositedChildren(window))
    for (Accessible* a : accessibilityChildren(*child)) out.push_back(a);
  return out;
}

std::vector<Accessible*> accessibilityChildren(const Accessible& element) {
  std::vector<Accessible*> out;
  // A part of a view is no View, so it has no children.
  if (auto* view = dynamic_cast<const View*>(&element)) collectElements(*view, out);
  return out;
}

Accessible* accessibilityParent(const Accessible& element) {
  if (auto* part = dynamic_cast<const AccessibilityElement*>(&element)) return part->parentView();
  auto* view = dynamic_cast<const View*>(&element);
  if (!view) return nullptr;
  // Passes over views that are no elements, matching collectElements, which puts their children in
  // their place.
  for (View* v = view->superview(); v; v = v->superview())
    if (v->isAccessibilityElement()) return v;
  return nullptr;
}

Window* accessibilityHostWindow(const Window& window) {
  // For a popup drawn into a popup drawn into W, the answer is W.
  const Window* w = &window;
  while (w->isCompositedIntoParent() && w->parentWindow()) w = w->parentWindow();
  return const_cast<Window*>(w);
}

bool isAccessibilityReachable(const Accessible& element) {
  Window* window = element.accessibilityWindow();
  if (!window || !window->isVisible()) return false;
  const View* view = dynamic_cast<const View*>(&element);
  // A part has no hidden state of its own; the view that lists it is judged instead.
  if (auto* part = dynamic_cast<const AccessibilityElement*>(&element)) view = part->parentView();
  if (!view || view->isHiddenOrHasHiddenAncestor()) return false;
  // Unlike holds, the walk below follows every parent link, so a child of the modal window is
  // reachable even when it has its own native surface.
  const Window* modal = Application::shared().modalWindow();
  if (!modal) return true;
  // The modal window and its child windows take input; nothing else does.
  for (const Window* w = window; w; w = w->parentWindow())
    if (w == modal) return true;
  return false;
}

void accessibilityPostNotification(Accessible& element, AccessibilityNotification notification) {
  // Setters may therefore be called while a view is still being built outside a window.
  if (!element.accessibilityWindow()) return;
  accessibilityPost(element, notification);
}

}  // namespace kit
