#include "Platform/Kit/Application.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Platform/Kit/Event.h"
#include "Platform/Kit/Internal/AccessibilityBridge.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Internal/ActivationServer.h"
#include "Platform/Kit/Internal/KeyMap.h"
#include "Platform/Kit/Internal/NativeSurface.h"
#include "Platform/Kit/Internal/QtMainQueue.h"
#include "Platform/Kit/Menu.h"
#include "Platform/Kit/Timer.h"
#include "Platform/Kit/Window.h"

namespace kit {

// QGuiApplication keeps references to argc and argv, so they are stored here, declared before app
// so that they outlast it.
struct Application::Toolkit {
  int argc = 1;
  std::string programName;
  char* argv[2] = {nullptr, nullptr};
  std::unique_ptr<QGuiApplication> app;
  QEventLoop* mainLoop = nullptr;
  QTimer inactiveCheck;
  std::unique_ptr<ActivationServer> activation;
  std::uint64_t wakeups = 0;
};

struct Application::Modal {
  ModalSession session;
  std::shared_ptr<Window> window;
  QEventLoop* loop = nullptr;  // runModalForWindow's loop; null for a session
  // Kept apart from the loop, so a stop that comes before the loop runs, or for a session without
  // one, is not lost.
  bool stopped = false;
  int response = ModalResponse::continueRunning;
};

namespace {
// On a real display the application follows the desktop's focus; the offscreen and minimal
// platforms have no other applications, so activation is Kit's alone there.
bool followsDesktopFocus() {
  const QString name = QGuiApplication::platformName();
  return name != "offscreen" && name != "minimal";
}
}  // namespace

Application& Application::shared() {
  static Application* app = new Application;  // lives as long as the process
  return *app;
}

Application::Application() : toolkit_(std::make_unique<Toolkit>()) {
  // While the toolkit connects to the display (fontconfig is safe to use from several threads).
  startLoadingFontConfiguration();
  std::error_code ec;
  toolkit_->programName = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  if (toolkit_->programName.empty()) toolkit_->programName = "corvane";
  toolkit_->argv[0] = toolkit_->programName.data();
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  toolkit_->app = std::make_unique<QGuiApplication>(toolkit_->argc, toolkit_->argv);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  installAccessibilityBridge();
  dispatch::MainQueue::install(makeQtMainQueue());
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { ++toolkit_->wakeups; });

  toolkit_->inactiveCheck.setSingleShot(true);
  toolkit_->inactiveCheck.setInterval(150);
  // Focus moving between two of our own windows passes through a moment without any; only a
  // lasting loss of focus means another application became active.
  QObject::connect(&toolkit_->inactiveCheck, &QTimer::timeout, [this] {
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) deactivate();
  });
  QObject::connect(toolkit_->app.get(), &QGuiApplication::applicationStateChanged,
                   [this](Qt::ApplicationState state) {
                     if (!followsDesktopFocus()) return;
                     if (state == Qt::ApplicationActive) {
                       toolkit_->inactiveCheck.stop();
                       if (!active_) activate(false);
                     } else {
                       toolkit_->inactiveCheck.start();
                     }
                   });
}

int Application::run() {
  if (terminated_) return 0;
  running_ = true;
  if (delegate_) delegate_->applicationWillFinishLaunching();
  if (delegate_ && !terminated_) delegate_->applicationDidFinishLaunching();
  // Either delegate call may terminate the application. No main loop exists at that time for
  // stop() to exit, so the flag alone keeps the loop from starting.
  if (!terminated_) {
    QEventLoop loop;
    toolkit_->mainLoop = &loop;
    loop.exec();
    toolkit_->mainLoop = nullptr;
  }
  running_ = false;
  return 0;
}

void Application::stop() {
  if (toolkit_->mainLoop) toolkit_->mainLoop->exit(0);
}

void Application::terminate() {
  if (terminated_) return;
  // Set before anyone is told, so a delegate or observer that calls terminate() again returns at
  // once.
  terminated_ = true;
  if (delegate_) delegate_->applicationWillTerminate();
  post(ApplicationNotification::willTerminate);
  // Modal loops run nested inside the main loop, so each must exit before control can return to
  // run(). The entries stay in the list; runModalForWindow removes its own as it returns.
  for (auto& m : modals_) {
    m->stopped = true;
    m->response = ModalResponse::abort;
    if (m->loop) m->loop->exit(0);
  }
  toolkit_->activation.reset();
  stop();
}

bool Application::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  QElapsedTimer clock;
  clock.start();
  // The predicate is tested before the time, so a zero timeout still succeeds when it already
  // holds. With 25 ms allowed, the loop runs for about 10, 10 and 5 ms, with a test after each
  // slice.
  while (!predicate()) {
    const qint64 left = qint64(timeoutSeconds * 1000) - clock.elapsed();
    if (left <= 0) return false;
    QEventLoop loop;
    QTimer::singleShot(std::min<qint64>(left, 10), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

std::uint64_t Application::runLoopWakeups() const {
  return toolkit_->wakeups;
}

void Application::runFor(double seconds) {
  // One timer for the whole time, so that the loop sleeps in between unless something is due.
  QEventLoop loop;
  // A negative time counts as zero, and fractions round to the nearest millisecond: 0.0126 s waits
  // 13 ms.
  QTimer::singleShot(int(std::lround(std::max(seconds, 0.0) * 1000)), Qt::PreciseTimer, &loop,
                     &QEventLoop::quit);
  loop.exec();
}

void Application::activate(bool) {
  // An activation asked for now outweighs a loss of focus still waiting to count.
  toolkit_->inactiveCheck.stop();
  // Comes before active_ is set: while inactive, unhide() leaves the former key window in
  // lastKey_, where the code below picks it up.
  unhide();
  // Every window the application shows comes back to the screen: restored when it was
  // miniaturised, mapped again should the native side have lost it, and raised in Kit's order.
  for (Window* w : std::vector<Window*>(windows_))
    if (w->visible_ && w->miniaturized_) w->deminiaturize();
  // Goes from back to front, so the frontmost window is shown last.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->showNative();
  if (!active_) {
    // Must precede setKeyWindow, which only records the window in lastKey_ while the application
    // is inactive.
    active_ = true;
    Window* key = lastKey_;
    lastKey_ = nullptr;
    if (!key || !key->isVisible())
      key = frontmostWindow([](Window* w) { return w->canBecomeKeyWindow(); });
    if (key && !key_) setKeyWindow(key);
    if (!main_) setMainWindow(frontmostWindow([](Window* w) { return w->canBecomeMainWindow(); }));
    if (delegate_) delegate_->applicationDidBecomeActive();
    post(ApplicationNotification::didBecomeActive);
  } else if (!key_) {
    setKeyWindow(frontmostWindow([](Window* w) { return w->canBecomeKeyWindow(); }));
  }
  if (key_) key_->displayWindow().native_->requestActivate();
}

Window* Application::frontmostWindow(const std::function<bool(Window*)>& can) const {
  // order_ runs front to back, so the first match is the frontmost.
  for (Window* w : order_)
    if (w->isVisible() && can(w)) return w;
  return nullptr;
}

void Application::deactivate() {
  if (!active_) return;
  Window* key = key_;
  // Done while active_ is still true; otherwise setKeyWindow would only write lastKey_ and the
  // window would not hear that it lost key status. lastKey_ is filled afterwards for the next
  // activation.
  setKeyWindow(nullptr);
  lastKey_ = key;
  active_ = false;
  // The pointer counts as gone: views it was over hear mouseExited, and hear mouseEntered again
  // when it next moves over them.
  for (Window* w : std::vector<Window*>(order_))
    w->exitAllTrackingAreas(Event::mouseMoved(w->mouseLocationOutsideOfEventStream()));
  if (delegate_) delegate_->applicationDidResignActive();
  post(ApplicationNotification::didResignActive);
}

void Application::hide() {
  if (hidden_) return;
  // The key window is key again once the application is unhidden.
  Window* key = key_ ? key_ : lastKey_;
  hidden_ = true;
  hiddenWindows_.clear();
  // Walks a copy, as order_ loses windows while they are ordered out. The key window was read
  // beforehand because windowDidOrderOut passes key status to a successor. The saved references
  // are weak, so a window may die while hidden.
  for (Window* w : std::vector<Window*>(order_)) {
    if (auto shared = w->weak_from_this().lock()) {
      hiddenWindows_.push_back(std::static_pointer_cast<Window>(shared));
      w->orderOut();
    }
  }
  hiddenKey_ = key ? key->weak_from_this() : std::weak_ptr<Responder>();
}

void Application::unhide() {
  if (!hidden_) return;
  // The flag and the list are cleared before any window is touched, so a nested call finds nothing
  // left to do.
  hidden_ = false;
  auto windows = std::move(hiddenWindows_);
  hiddenWindows_.clear();
  // Saved front first, restored back first: with A, B, C saved, C is ordered in first and A last,
  // which puts A in front again among windows of one level.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (auto w = it->lock()) w->orderFront();
  auto key = std::dynamic_pointer_cast<Window>(hiddenKey_.lock());
  hiddenKey_.reset();
  if (key && key->isVisible() && key->canBecomeKeyWindow()) {
    if (active_)
      key->makeKeyWindow();
    else
      lastKey_ = key.get();
  }
}

bool Application::acceptActivationRequests(const std::string& socketPath) {
  // Replaces any earlier server. The result is false when listen returns null.
  toolkit_->activation = ActivationServer::listen(socketPath, [this] { activate(true); });
  return toolkit_->activation != nullptr;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  // A window whose last shared reference is gone but which is still registered fails the lock and
  // is left out.
  for (Window* w : windows_)
    if (auto s = w->weak_from_this().lock()) out.push_back(std::static_pointer_cast<Window>(s));
  return out;
}

std::vector<Window*> Application::orderedWindows() const {
  return order_;
}

int Application::runModalForWindow(std::shared_ptr<Window> window) {
  if (!window || terminated_) return ModalResponse::abort;
  auto modal = std::make_unique<Modal>();
  modal->session = nextSession_++;
  modal->window = window;
  // The pointer stays good while nested sessions grow modals_, since the vector holds owning
  // pointers and the Modal itself does not move. Its shared reference keeps the window alive until
  // the entry is erased.
  Modal* m = modal.get();
  modals_.push_back(std::move(modal));
  modalStackChanged();
  window->makeKeyAndOrderFront();
  QEventLoop loop;
  m->loop = &loop;
  // Bringing the window forward may already have stopped the session. An exit given before exec()
  // has no effect, so without this test the loop would wait for another one.
  if (!m->stopped) loop.exec();
  m->loop = nullptr;
  const int response = m->response;
  // Removed by identity rather than from the back, because a session begun meanwhile may still lie
  // above it.
  std::erase_if(modals_, [m](const auto& p) { return p.get() == m; });
  modalStackChanged();
  return response;
}

void Application::stopModal() {
  stopModalWithCode(ModalResponse::stop);
}

void Application::stopModalWithCode(int code) {
  if (modals_.empty()) return;
  // Only the newest session is stopped. Its entry remains, and its window stays the modal one,
  // until runModalForWindow returns or endModalSession is called.
  Modal& m = *modals_.back();
  m.stopped = true;
  m.response = code;
  if (m.loop) m.loop->exit(0);
}

void Application::abortModal() {
  stopModalWithCode(ModalResponse::abort);
}

// Starts a session without a loop and returns at once, or returns 0 for a null window. The caller
// then calls runModalSession repeatedly until the answer is no longer continueRunning, and closes
// with endModalSession.
Application::ModalSession Application::beginModalSessionForWindow(std::shared_ptr<Window> window) {
  if (!window) return 0;
  auto modal = std::make_unique<Modal>();
  modal->session = nextSession_++;
  modal->window = window;
  const ModalSession session = modal->session;
  modals_.push_back(std::move(modal));
  modalStackChanged();
  window->makeKeyAndOrderFront();
  return session;
}

int Application::runModalSession(ModalSession session) {
  auto it = std::find_if(modals_.begin(), modals_.end(),
                         [session](const auto& m) { return m->session == session; });
  if (it == modals_.end()) return ModalResponse::abort;
  if (!(*it)->stopped) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Searched again because the events just handled may have begun or ended sessions, which
  // invalidates the iterator.
  it = std::find_if(modals_.begin(), modals_.end(),
                    [session](const auto& m) { return m->session == session; });
  if (it == modals_.end()) return ModalResponse::abort;
  return (*it)->stopped ? (*it)->response : ModalResponse::continueRunning;
}

void Application::endModalSession(ModalSession session) {
  // An unknown or already ended session changes nothing and announces nothing.
  if (std::erase_if(modals_, [session](const auto& m) { return m->session == session; }))
    modalStackChanged();
}

Window* Application::modalWindow() const {
  return modals_.empty() ? nullptr : modals_.back()->window.get();
}

void Application::modalStackChanged() {
  // Timer firings that waited for the mode now running happen on the next turn of the loop,
  // never inside the call that started or ended the session.
  QTimer::singleShot(0, toolkit_->app.get(), [] { Timer::modeDidStart(Timer::currentMode()); });
  // What assistive technology can reach follows the session: a popup's content alone.
  for (Window* w : std::vector<Window*>(order_))
    if (w->isVisible() && !w->isCompositedIntoParent()) accessibilityWindowTreeMayHaveChanged(*w);
}

bool Application::windowReceivesInput(const Window* window) const {
  const Window* modal = modalWindow();
  // With a modal window, the window itself or one of its ancestors must be that window. Without
  // one the loop is skipped and the answer is true.
  for (const Window* w = window; modal && w; w = w->parent_)
    if (w == modal) return true;
  return modal == nullptr;
}

void Application::sendEvent(const Event& event, Window* window) {
  if (event.isKeyEvent()) {
    // Keys go to the key window, whichever window they arrived at; the given window serves only
    // when there is none. A key press with command or control is offered to the main menu first,
    // unless a modal session blocks the target, and goes no further if the menu takes it.
    Window* target = keyWindow() ? keyWindow() : window;
    if (!target) return;
    if (event.type() == EventType::keyDown && mainMenu_ &&
        (event.modifierFlags() & (ModifierFlag::command | ModifierFlag::control)) &&
        windowReceivesInput(target) &&
        mainMenu_->performKeyEquivalent(charactersForKeyCode(event.keyCode()),
                                        event.modifierFlags()))
      return;
    target->sendEvent(event);
    return;
  }
  if (window) window->sendEvent(event);
}

Application::ObserverToken Application::addObserver(ApplicationNotification n, Observer o) {
  observers_[nextToken_] = {n, std::move(o)};
  return nextToken_++;
}

void Application::removeObserver(ObserverToken token) {
  observers_.erase(token);
}

void Application::post(ApplicationNotification n) {
  // Observers may add or remove observers while they run. The copy keeps the walk valid, the count
  // test skips those removed meanwhile, and those added hear only later posts.
  const auto current = observers_;
  for (const auto& [token, entry] : current)
    if (entry.first == n && observers_.count(token)) entry.second();
}

int Application::registerWindow(Window* window) {
  windows_.push_back(window);
  return nextWindowNumber_++;
}

// Clears the pointers without telling any window or choosing a successor; windowDidOrderOut does
// that.
void Application::unregisterWindow(Window* window) {
  std::erase(windows_, window);
  std::erase(order_, window);
  if (key_ == window) key_ = nullptr;
  if (lastKey_ == window) lastKey_ = nullptr;
  if (main_ == window) main_ = nullptr;
}

void Application::windowDidOrderFront(Window* window) {
  std::erase(order_, window);
  // In front of every window of its level or below, behind those of a higher level.
  // A child window stands at least at its parent's level, so it stays above its parent.
  auto level = [](const Window* w) {
    int l = w->level();
    for (const Window* p = w->parentWindow(); p; p = p->parentWindow()) l = std::max(l, p->level());
    return l;
  };
  // Stops at the first window of the same level or lower. With levels 3, 0, 0 in order_, a window
  // of level 0 goes in second, ahead of its equals. A child of level 0 whose parent has level 3
  // counts as 3.
  auto at = std::find_if(order_.begin(), order_.end(),
                         [&](Window* w) { return level(w) <= level(window); });
  order_.insert(at, window);
}

void Application::windowDidOrderOut(Window* window) {
  // Removed first, so that the search below cannot choose the window as its own successor. A
  // visible parent is preferred, then the frontmost window that qualifies.
  std::erase(order_, window);
  auto successor = [&](auto can) -> Window* {
    if (window->parent_ && window->parent_->isVisible() && can(window->parent_))
      return window->parent_;
    for (Window* w : order_)
      if (can(w)) return w;
    return nullptr;
  };
  // While inactive there is no key window to replace, so the remembered one is replaced instead.
  if (key_ == window || lastKey_ == window) {
    Window* next = successor([](Window* w) { return w->canBecomeKeyWindow(); });
    if (active_)
      setKeyWindow(next);
    else
      lastKey_ = next;
  }
  if (main_ == window) setMainWindow(successor([](Window* w) { return w->canBecomeMainWindow(); }));
}

void Application::setKeyWindow(Window* window) {
  if (!active_) {
    lastKey_ = window;
    return;
  }
  if (key_ == window) return;
  Window* old = key_;
  // Changed before either window is told, so both find the new key window in place during their
  // calls.
  key_ = window;
  if (old) old->resignKeyWindow();
  if (window) window->becomeKeyWindow();
}

void Application::setMainWindow(Window* window) {
  // Unlike key status, main status changes even while the application is inactive.
  if (main_ == window) return;
  Window* old = main_;
  main_ = window;
  if (old) old->resignMainWindow();
  if (window) window->becomeMainWindow();
}

}  // namespace kit
