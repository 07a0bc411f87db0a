/*
 * Answers Qt's accessibility queries from Kit's live tree and turns Kit's notifications into Qt
 * events. Qt reaches the application and the windows through the factory; elements below them come
 * from interfaceFor, which registers an interface on first use and finds it again by the element's
 * address. Two process-wide tables are shared: the registry of interface ids, and the children
 * last seen for each host window, which are compared with the current ones to tell what came and
 * went. The keys are raw addresses, so the end of an element or window must be reported before its
 * address can be reused.
 */
#include "Platform/Kit/Internal/AccessibilityBridge.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <unordered_map>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/NativeSurface.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

QAccessible::Role qtRole(AccessibilityRole role) {
  switch (role) {
    case AccessibilityRole::group:
      return QAccessible::Grouping;
    case AccessibilityRole::dialog:
      return QAccessible::Dialog;
    case AccessibilityRole::button:
      return QAccessible::Button;
    case AccessibilityRole::checkBox:
      return QAccessible::CheckBox;
    case AccessibilityRole::link:
      return QAccessible::Link;
    case AccessibilityRole::staticText:
      return QAccessible::StaticText;
    case AccessibilityRole::image:
      return QAccessible::Graphic;
    case AccessibilityRole::progressIndicator:
      return QAccessible::ProgressBar;
    case AccessibilityRole::busyIndicator:
      return QAccessible::Animation;
    case AccessibilityRole::toolTip:
      return QAccessible::ToolTip;
    case AccessibilityRole::none:
      break;
  }
  return QAccessible::Client;
}

// The name is also the key by which doAction finds the action again, so each action needs a name
// of its own. An action added without a case here would be reported, and matched, as setFocus.
QString qtActionName(AccessibilityAction action) {
  switch (action) {
    case AccessibilityAction::press:
      return QAccessibleActionInterface::pressAction();
    case AccessibilityAction::toggle:
      return QAccessibleActionInterface::toggleAction();
    case AccessibilityAction::setFocus:
      break;
  }
  return QAccessibleActionInterface::setFocusAction();
}

// Window coordinates go to the screen first and then to Qt's global ones. Without a window the
// rectangle is empty and contains no point, so hit tests pass over the element.
QRect globalRect(const Window* window, const Rect& inWindow) {
  if (!window) return QRect();
  return toQtGlobal(window->convertRectToScreen(inWindow));
}

// Kit's windows that have a native window of their own and are shown: the application's
// top-level accessible children.
std::vector<Window*> nativeWindows() {
  std::vector<Window*> out;
  for (Window* w : Application::shared().orderedWindows())
    if (w->isVisible() && !w->isCompositedIntoParent()) out.push_back(w);
  return out;
}

// The lookup goes through the host window, so a window drawn into its parent answers with its
// host's interface. The result is null when the host has no native window.
QAccessibleInterface* interfaceForWindow(const Window* window) {
  if (!window) return nullptr;
  QWindow* q = NativeSurface::toolkitWindow(*accessibilityHostWindow(*window));
  return q ? QAccessible::queryAccessibleInterface(q) : nullptr;
}

QAccessibleInterface* interfaceFor(Accessible* element);

// Views and parts are owned by shared pointers: the weak one tells whether it still lives.
std::weak_ptr<void> lifeOf(Accessible* element) {
  // An element that is neither a view nor a part gets an empty pointer, which counts as expired: a
  // deferred action on it is dropped, and its departure from a window is not announced.
  if (auto* view = dynamic_cast<View*>(element)) return view->weak_from_this();
  if (auto* part = dynamic_cast<AccessibilityElement*>(element)) return part->weak_from_this();
  return {};
}

// The accessible children of a window or of an element, as interfaces.
template <class Children>
QAccessibleInterface* childInterfaceAt(const Children& children, int index) {
  if (index < 0 || index >= int(children.size())) return nullptr;
  return interfaceFor(children[std::size_t(index)]);
}

template <class Children>
int indexIn(const Children& children, const QAccessibleInterface* child);

// ---- One element -------------------------------------------------------------------------------

class ElementInterface : public QAccessibleInterface,
                         public QAccessibleActionInterface,
                         public QAccessibleValueInterface {
 public:
  explicit ElementInterface(Accessible* element) : element_(element) {}

  Accessible* element() const { return element_; }
  void invalidate() { element_ = nullptr; }

  bool isValid() const override { return element_ != nullptr; }
  // Elements are not QObjects, so Qt cannot find their interfaces by object; the ids in the
  // registry take that place.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    Window* w = element_ ? element_->accessibilityWindow() : nullptr;
    return w ? NativeSurface::toolkitWindow(*accessibilityHostWindow(*w)) : nullptr;
  }

  QAccessibleInterface* parent() const override {
    if (!element_) return nullptr;
    if (Accessible* above = accessibilityParent(*element_)) return interfaceFor(above);
    return interfaceForWindow(element_->accessibilityWindow());
  }
  QAccessibleInterface* child(int index) const override {
    return element_ ? childInterfaceAt(accessibilityChildren(*element_), index) : nullptr;
  }
  int childCount() const override {
    return element_ ? int(accessibilityChildren(*element_).size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return element_ ? indexIn(accessibilityChildren(*element_), child) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!element_) return nullptr;
    for (Accessible* c : accessibilityChildren(*element_))
      if (globalRect(c->accessibilityWindow(), c->accessibilityFrameInWindow()).contains(x, y))
        return interfaceFor(c);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    if (!element_) return nullptr;
    for (Accessible* c : accessibilityChildren(*element_))
      if (c->isAccessibilityFocused()) return interfaceFor(c);
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (!element_) return {};
    switch (t) {
      case QAccessible::Name:
        return toQString(element_->accessibilityLabel());
      case QAccessible::Description:
        return toQString(element_->accessibilityHelp());
      case QAccessible::Value: {
        if (auto range = element_->accessibilityRangeValue()) return QString::number(range->value);
        return toQString(element_->accessibilityValue());
      }
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    return element_
               ? globalRect(element_->accessibilityWindow(), element_->accessibilityFrameInWindow())
               : QRect();
  }
  QAccessible::Role role() const override {
    return element_ ? qtRole(element_->accessibilityRole()) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!element_) {
      s.invalid = true;
      return s;
    }
    const AccessibilityRole role = element_->accessibilityRole();
    s.disabled = !element_->isAccessibilityEnabled() || !isAccessibilityReachable(*element_);
    s.focusable = element_->isAccessibilityFocusable();
    s.focused = element_->isAccessibilityFocused();
    // No value means the element cannot be checked at all; a value of false means it can be and is
    // not, so checkable is set and checked stays clear.
    if (auto checked = element_->isAccessibilityChecked()) {
      s.checkable = true;
      s.checked = *checked;
    }
    s.busy = element_->isAccessibilityBusy() || role == AccessibilityRole::busyIndicator;
    s.animated = role == AccessibilityRole::busyIndicator;
    s.modal = role == AccessibilityRole::dialog;
    s.readOnly = role == AccessibilityRole::staticText;
    s.linked = role == AccessibilityRole::link;
    return s;
  }

  // Qt asks here whether the element supports actions or a value, and the answer follows what the
  // element offers at that moment. The casts matter: each base class sits at its own address
  // within the object, so a plain this returned as void* would be read as the wrong interface.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (!element_) return nullptr;
    if (type == QAccessible::ActionInterface && !element_->accessibilityActions().empty())
      return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && element_->accessibilityRangeValue())
      return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  // Actions.
  QStringList actionNames() const override {
    QStringList names;
    if (element_)
      for (AccessibilityAction a : element_->accessibilityActions()) names << qtActionName(a);
    return names;
  }
  void doAction(const QString& name) override {
    if (!element_) return;
    for (AccessibilityAction a : element_->accessibilityActions()) {
      if (qtActionName(a) != name) continue;
      // On a later turn: the client's request is answered first, also when the action opens a
      // modal session.
      std::weak_ptr<void> alive = lifeOf(element_);
      Accessible* element = element_;
      // The closure holds the element's address and its weak pointer, not this interface, which
      // may be deleted before the timer fires. If the element has ended by then, the lock fails
      // and the address is not used.
      QTimer::singleShot(0, qApp, [alive, element, a] {
        if (alive.lock()) element->accessibilityPerformAction(a);
      });
      return;
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Value.
  QVariant currentValue() const override {
    auto r = element_ ? element_->accessibilityRangeValue() : std::nullopt;
    return r ? QVariant(r->value) : QVariant();
  }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override {
    auto r = element_ ? element_->accessibilityRangeValue() : std::nullopt;
    return r ? QVariant(r->maximum) : QVariant();
  }
  QVariant minimumValue() const override {
    auto r = element_ ? element_->accessibilityRangeValue() : std::nullopt;
    return r ? QVariant(r->minimum) : QVariant();
  }
  QVariant minimumStepSize() const override { return QVariant(1.0); }

 private:
  // Not owned: accessibilityElementDidEnd must run before the element's memory is released, or the
  // queries would read a dangling pointer.
  Accessible* element_;
};

// ---- One window --------------------------------------------------------------------------------

class WindowInterface : public QAccessibleObject {
 public:
  explicit WindowInterface(QWindow* window) : QAccessibleObject(window) {}

  Window* kitWindow() const { return NativeSurface::kitWindow(object()); }
  QWindow* window() const override { return static_cast<QWindow*>(object()); }

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(qApp);
  }
  QAccessibleInterface* child(int index) const override {
    Window* w = kitWindow();
    return w ? childInterfaceAt(accessibilityChildren(*w), index) : nullptr;
  }
  int childCount() const override {
    Window* w = kitWindow();
    return w ? int(accessibilityChildren(*w).size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    Window* w = kitWindow();
    return w ? indexIn(accessibilityChildren(*w), child) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    Window* w = kitWindow();
    if (!w) return nullptr;
    auto children = accessibilityChildren(*w);
    // Where children overlap, the later one wins: if those at 0 and 2 both contain the point, the
    // one at 2 is returned.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (globalRect((*it)->accessibilityWindow(), (*it)->accessibilityFrameInWindow())
              .contains(x, y))
        return interfaceFor(*it);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    Window* w = kitWindow();
    if (!w) return nullptr;
    for (Accessible* c : accessibilityChildren(*w)) {
      if (c->isAccessibilityFocused()) return interfaceFor(c);
    }
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    Window* w = kitWindow();
    if (t == QAccessible::Name && w) return toQString(w->title());
    return {};
  }
  QRect rect() const override {
    Window* w = kitWindow();
    return w ? toQtGlobal(w->frame()) : QRect();
  }
  QAccessible::Role role() const override {
    Window* w = kitWindow();
    if (w && w->accessibilityRole() == AccessibilityRole::toolTip) return QAccessible::ToolTip;
    return QAccessible::Window;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    Window* w = kitWindow();
    if (!w) {
      s.invalid = true;
      return s;
    }
    s.invisible = !w->isVisible();
    // A key window drawn into another has no native window of its own, so its host reports itself
    // active in its place.
    s.active =
        w->isKeyWindow() || (Application::shared().keyWindow() &&
                             accessibilityHostWindow(*Application::shared().keyWindow()) == w);
    s.focusable = w->canBecomeKeyWindow();
    s.movable = w->isMovableByWindowBackground();
    return s;
  }
};

// ---- The application: only Kit's shown native windows ------------------------------------------

class ApplicationInterface : public QAccessibleApplication {
 public:
  // The count, child and indexOfChild each build the list afresh by the same function, so they
  // agree only while the set and order of windows stay unchanged.
  int childCount() const override { return int(nativeWindows().size()); }
  QAccessibleInterface* child(int index) const override {
    auto windows = nativeWindows();
    if (index < 0 || index >= int(windows.size())) return nullptr;
    return interfaceForWindow(windows[std::size_t(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto windows = nativeWindows();
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (interfaceForWindow(windows[i]) == child) return int(i);
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    Window* key = Application::shared().keyWindow();
    return key ? interfaceForWindow(key) : nullptr;
  }
};

// ---- Registry ----------------------------------------------------------------------------------

// Both tables outlive every view (views may end during the process's exit).
std::unordered_map<const Accessible*, QAccessible::Id>& registry() {
  static auto* map = new std::unordered_map<const Accessible*, QAccessible::Id>;
  return *map;
}

// The first request creates and registers the interface and later ones find it by id, so an
// element keeps one identity for its whole life. Once registered, the interface belongs to Qt's
// cache and must be removed through deleteAccessibleInterface, not deleted directly.
QAccessibleInterface* interfaceFor(Accessible* element) {
  if (!element) return nullptr;
  auto& map = registry();
  if (auto it = map.find(element); it != map.end())
    return QAccessible::accessibleInterface(it->second);
  auto* iface = new ElementInterface(element);
  map[element] = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

// Searches without creating interfaces: a child nobody has asked for has no registry entry, so it
// cannot be the one passed in. An interface from outside the list gives -1.
template <class Children>
int indexIn(const Children& children, const QAccessibleInterface* child) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto& map = registry();
    auto it = map.find(children[i]);
    if (it != map.end() && QAccessible::accessibleInterface(it->second) == child) return int(i);
  }
  return -1;
}

// Qt calls this when it needs an interface for a QObject. Null leaves the object to Qt's other
// factories, so windows that Kit does not know keep their usual interfaces.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (object == qApp) return new ApplicationInterface;
  if (auto* window = qobject_cast<QWindow*>(object); window && NativeSurface::kitWindow(window))
    return new WindowInterface(window);
  return nullptr;
}

void send(QAccessibleInterface* iface, QAccessible::Event type) {
  QAccessibleEvent event(iface, type);
  QAccessible::updateAccessibility(&event);
}

struct KnownChild {
  Accessible* element;
  std::weak_ptr<void> life;
};

// The top-level children each host window had when last told.
std::unordered_map<const Window*, std::vector<KnownChild>>& knownChildren() {
  static auto* map = new std::unordered_map<const Window*, std::vector<KnownChild>>;
  return *map;
}

}  // namespace

void installAccessibilityBridge() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(factory);
}

bool accessibilityIsActive() {
  return QAccessible::isActive();
}

void accessibilityElementDidEnd(const Accessible* element) {
  auto& map = registry();
  auto it = map.find(element);
  if (it == map.end()) return;
  const QAccessible::Id id = it->second;
  // Erased before the check for the toolkit, so a stale id does not stay under this address even
  // during exit.
  map.erase(it);
  if (!qApp) return;  // the toolkit is gone, and its interfaces with it
  // The downcast holds because interfaceFor alone fills the registry, and it registers nothing but
  // ElementInterface objects.
  if (auto* iface = static_cast<ElementInterface*>(QAccessible::accessibleInterface(id))) {
    iface->invalidate();
    QAccessible::deleteAccessibleInterface(id);
  }
}

// Without a listening client it returns before interfaceFor, so no interfaces are built that
// nobody asked for. The element must still be alive, also for destroyed, since the events lead Qt
// back to its interface.
void accessibilityPost(Accessible& element, AccessibilityNotification notification) {
  if (!QAccessible::isActive() || !qApp) return;
  QAccessibleInterface* iface = interfaceFor(&element);
  switch (notification) {
    case AccessibilityNotification::focusedElementChanged:
      send(iface, QAccessible::Focus);
      break;
    case AccessibilityNotification::titleChanged:
    // An announcement carries no text in the event; like a new title, it tells the client that the
    // element's name is to be read again.
    case AccessibilityNotification::announcementRequested:
      send(iface, QAccessible::NameChanged);
      break;
    case AccessibilityNotification::helpChanged:
      send(iface, QAccessible::DescriptionChanged);
      break;
    case AccessibilityNotification::valueChanged:
      if (auto range = element.accessibilityRangeValue()) {
        QAccessibleValueChangeEvent event(iface, range->value);
        QAccessible::updateAccessibility(&event);
      } else {
        send(iface, QAccessible::NameChanged);
      }
      break;
    case AccessibilityNotification::stateChanged: {
      // The flags mark which states may have changed, not their new values, which are read through
      // state(). The notification does not say which one changed, so all four are marked.
      QAccessible::State changed;
      changed.checked = true;
      changed.disabled = true;
      changed.busy = true;
      changed.focused = true;
      QAccessibleStateChangeEvent event(iface, changed);
      QAccessible::updateAccessibility(&event);
      break;
    }
    case AccessibilityNotification::created:
      send(iface, QAccessible::ObjectCreated);
      send(iface, QAccessible::ObjectShow);
      break;
    case AccessibilityNotification::destroyed:
      send(iface, QAccessible::ObjectHide);
      send(iface, QAccessible::ObjectDestroyed);
      break;
    case AccessibilityNotification::dialogStarted:
      // The dialog is made known and visible before its start is announced, so that DialogStart
      // refers to an object the client has already been told of.
      send(iface, QAccessible::ObjectCreated);
      send(iface, QAccessible::ObjectShow);
      send(iface, QAccessible::DialogStart);
      break;
    case AccessibilityNotification::dialogEnded:
      send(iface, QAccessible::DialogEnd);
      break;
  }
}

// Compares the host's top-level children with those seen at the last call and posts the
// differences. If A and a popup were there and now A and a dialog are, a popup still alive is
// posted as destroyed, the dialog as dialogStarted, and A not at all.
void accessibilityWindowTreeMayHaveChanged(Window& window) {
  Window* host = accessibilityHostWindow(window);
  if (!QAccessible::isActive() || !qApp) {
    // Forgetting the list makes the first call after a client connects a first look, rather than a
    // comparison with children from long before.
    knownChildren().erase(host);
    return;
  }
  // Must be read before the next line, where operator[] creates the entry.
  const bool first = !knownChildren().count(host);
  auto& known = knownChildren()[host];
  // A hidden host counts as having no children, so the next call after it hides posts the known
  // living ones as destroyed, and one after it shows again posts them as new.
  const std::vector<Accessible*> now =
      host->isVisible() ? accessibilityChildren(*host) : std::vector<Accessible*>();
  std::vector<KnownChild> previous = std::move(known);
  known.clear();
  // The table is brought up to date before anything is posted, so a call made again while posting
  // compares with the new list.
  for (Accessible* a : now) known.push_back({a, lifeOf(a)});
  if (first) return;  // the first look: nothing to compare with
  // An element that ended meanwhile is neither told of nor taken for one at the same address.
  auto wasThere = [&](const Accessible* a) {
    return std::any_of(previous.begin(), previous.end(),
                       [a](const KnownChild& k) { return k.element == a && !k.life.expired(); });
  };
  for (const KnownChild& old : previous)
    if (!old.life.expired() && std::find(now.begin(), now.end(), old.element) == now.end())
      accessibilityPost(*old.element, AccessibilityNotification::destroyed);
  for (Accessible* a : now) {
    if (wasThere(a)) continue;
    const bool dialog = a->accessibilityRole() == AccessibilityRole::dialog;
    accessibilityPost(
        *a, dialog ? AccessibilityNotification::dialogStarted : AccessibilityNotification::created);
    // Only a new dialog that holds the focus itself gets this event; it follows dialogStarted so
    // that the dialog is known first.
    if (dialog && a->isAccessibilityFocused())
      accessibilityPost(*a, AccessibilityNotification::focusedElementChanged);
  }
}

void accessibilityWindowDidEnd(const Window* window) {
  // Without this, a later window at the same address would be compared with the ended window's
  // children instead of getting a first look.
  knownChildren().erase(window);
}

}  // namespace kit
