// The application: the one object that owns the toolkit, runs the main run loop and its
// modal sessions, tracks which window is key and main and whether the application is active,
// holds the main menu, and routes native input to windows.
//
// Creating it (Application::shared(), also done by any Kit object that needs it) starts the
// toolkit and installs a dispatch::MainQueue on its event loop, so blocks queued from any
// thread run on this (the main) thread, also inside modal sessions. Main thread only, except
// where the main queue is concerned.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Event;
class Menu;
class Responder;
class Window;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationDidResignActive() {}
};

enum class ApplicationNotification { didBecomeActive, didResignActive, willTerminate };

// Answers of modal sessions (the platform's values); any other code is the caller's own.
namespace ModalResponse {
inline constexpr int stop = -1000;
inline constexpr int abort = -1001;
inline constexpr int continueRunning = -1002;
}  // namespace ModalResponse

class Application {
 public:
  using Observer = std::function<void()>;
  using ObserverToken = std::uint64_t;
  using ModalSession = std::uint64_t;

  static Application& shared();
  // The version of the window layer, as the platform's framework version number.
  static constexpr double kitVersionNumber() { return 2487.0; }

  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

  // Sends the delegate its two launch notifications, then runs the main loop until stop() or
  // terminate(). Answers the exit status (0).
  int run();
  // Ends run() once the current event has been handled.
  void stop();
  // Tells the delegate and observers that the application terminates, ends every modal
  // session and the main loop (run() returns). Unlike the platform, it returns to the caller.
  void terminate();
  bool isRunning() const { return running_; }
  // For tools and tests: runs the event loop until predicate holds (checked after each batch
  // of events) or the time-out passes; answers whether it held.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
  void runFor(double seconds);
  // How often the main loop woke up since the start (to measure that an idle application
  // sleeps: nothing wakes it while no timer is due, no animation runs and no input comes).
  std::uint64_t runLoopWakeups() const;

  // Activation.
  bool isActive() const { return active_; }
  // Makes the application active: its key window (or the one that was key) takes the focus
  // and its windows come to the front, deminiaturised and unhidden.
  void activate(bool ignoringOtherApps = true);
  // The application stops being active: the key window resigns and every tracking area the
  // pointer was in is exited (mouseExited). Follows the desktop's focus on real displays; tests
  // call it to stand in for another application taking the focus.
  void deactivate();
  void hide();
  void unhide();
  bool isHidden() const { return hidden_; }
  // Listens on a local socket at socketPath (made for this user only; a stale socket left by a
  // dead process is replaced) and activates the application whenever another process
  // connects. False when the socket cannot be made.
  bool acceptActivationRequests(const std::string& socketPath);

  // Windows.
  std::vector<std::shared_ptr<Window>> windows() const;  // in order of creation
  std::vector<Window*> orderedWindows() const;           // visible ones, front to back
  Window* keyWindow() const { return active_ ? key_ : nullptr; }
  Window* mainWindow() const { return main_; }

  // Modal sessions. runModalForWindow shows the window as key and runs a nested loop until
  // stopModal/abortModal (or terminate); while it runs, only the modal window and its child
  // windows receive mouse presses and keys, and timers run in the modal-panel mode.
  int runModalForWindow(std::shared_ptr<Window> window);
  void stopModal();
  void stopModalWithCode(int code);
  void abortModal();
  ModalSession beginModalSessionForWindow(std::shared_ptr<Window> window);
  // Handles the events waiting now; answers continueRunning until the session is stopped.
  int runModalSession(ModalSession session);
  void endModalSession(ModalSession session);
  Window* modalWindow() const;

  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

  // Routes input from the native layer: keys to the key window (after the main menu's key
  // equivalents), mouse events to the window they happened in.
  void sendEvent(const Event& event, Window* window);
  // The event a window is dispatching now (a focus change made while it is handled was caused
  // by it: a click, a key), else null.
  const Event* currentEvent() const { return currentEvent_; }

  ObserverToken addObserver(ApplicationNotification notification, Observer observer);
  void removeObserver(ObserverToken token);

 private:
  friend class Window;
  struct Toolkit;
  struct Modal;
  Application();
  ~Application() = delete;

  void post(ApplicationNotification notification);
  // Window bookkeeping (Window.cpp calls these).
  int registerWindow(Window* window);
  void unregisterWindow(Window* window);
  void windowDidOrderFront(Window* window);
  void windowDidOrderOut(Window* window);
  void setKeyWindow(Window* window);
  void setMainWindow(Window* window);
  bool windowReceivesInput(const Window* window) const;
  void modalStackChanged();
  // The frontmost visible window for which can holds, else null.
  Window* frontmostWindow(const std::function<bool(Window*)>& can) const;

  std::unique_ptr<Toolkit> toolkit_;
  std::shared_ptr<ApplicationDelegate> delegate_;
  std::shared_ptr<Menu> mainMenu_;
  std::vector<Window*> windows_;  // creation order
  std::vector<Window*> order_;    // visible, front to back
  Window* key_ = nullptr;
  Window* lastKey_ = nullptr;  // the key window while the application is inactive
  Window* main_ = nullptr;
  int nextWindowNumber_ = 1;
  bool active_ = true;
  bool hidden_ = false;
  std::vector<std::weak_ptr<Window>> hiddenWindows_;
  std::weak_ptr<Responder> hiddenKey_;  // the key window when the application was hidden
  bool running_ = false;
  bool terminated_ = false;
  std::vector<std::unique_ptr<Modal>> modals_;
  ModalSession nextSession_ = 1;
  const Event* currentEvent_ = nullptr;
  std::map<ObserverToken, std::pair<ApplicationNotification, Observer>> observers_;
  ObserverToken nextToken_ = 1;
};

}  // namespace kit
