// NPIWindow: the installer's single main window. Borderless and white, dragged by its
// background, and still able to become the key and main window. On top of a plain window it
// offers:
//
// 1. A popup protocol: any view (an alert card, in practice) is shown centred over the window
//    on a dimmed mask, application-modally, and hands a result dictionary back to the caller's
//    completion handler. Popups open strictly one at a time, in the order they were begun. The
//    popup casts a soft shadow onto the mask, drawn inside the window (no compositor needed),
//    and popup and mask fade in together over kPopupFadeSeconds; the first frame of the fade
//    is drawn on the first pass after the popup opens.
// 2. A focus report: every real change of keyboard focus to a new control posts
//    "InsFirstResponderChangedNotification" (no sender, no user information) on the local
//    default notification centre.
//
// While a popup is open the window refuses every focus change, the mask (an NPMaskView: the
// content blurred behind a 15 % black tint) swallows presses over its content, and the modal
// session keeps every other window from receiving input.
//
// 3. One way to close: the window manager's close (Alt+F4, a pager's or task bar's close, which
//    arrive as WM_DELETE_WINDOW), Alt+F4 where no window manager takes it, and the application
//    menu's Quit all go to the close request handler (the close button's path), so the process
//    never goes on without its window.
//
// The window has no title bar and the desktop may draw neither frame nor shadow around it, so
// its content carries a hairline border of its own: white on white still shows where it ends.
//
// Make it with std::make_shared. Main thread only: popups wait for their turn in a queue on the
// main thread rather than on a blocked thread, and every handler runs there.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "Core/View/NPMaskView.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Timer.h"
#include "Platform/Kit/Window.h"

class NPPopupWindow;

class NPIWindow : public kit::Window, public NPMaskViewDelegate {
 public:
  using PopupCompletionHandler = std::function<void(const foundation::Dictionary& userInfo)>;

  static constexpr const char* kFirstResponderChangedNotification =
      "InsFirstResponderChangedNotification";
  static constexpr double kPopupCornerRadius = 8;
  // The popup's shadow: black at this opacity, blurred over this radius, a little below it.
  static constexpr double kPopupShadowOpacity = 0.28;
  static constexpr double kPopupShadowRadius = 14;
  static constexpr double kPopupShadowDrop = 4;
  static constexpr double kPopupFadeSeconds = 0.15;
  // The black of the mask over the window while a popup is open.
  static constexpr double kMaskDimming = 0.15;
  // The hairline around the content.
  static constexpr double kBorderWidth = 1;
  static inline const kit::Color kBorderColor{0, 0, 0, 0.2};

  NPIWindow(const kit::Rect& contentRect, unsigned styleMask);
  ~NPIWindow() override;

  kit::Color backgroundColor() const override { return kit::Color::whiteColor(); }
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
  bool isMovableByWindowBackground() const override { return true; }

  // Refuses (false, nothing changes) while a popup is open, and for a view that is hidden or
  // lies wholly outside the content; otherwise the window's own focus change, reported unless
  // the new responder is the old one, a scroll view or a clip view. The report follows any
  // change the window made, also when it then refused the responder.
  bool makeFirstResponder(kit::Responder* responder) override;

  // Takes the focus from every control and queues view as a popup; returns at once. The popup
  // opens on a later turn of the main loop, once every popup begun before it has ended.
  void beginPopupView(std::shared_ptr<kit::View> view, PopupCompletionHandler handler);
  // Ends the open popup with an empty dictionary.
  void endPopupView(const kit::View* view);
  // Ends the popup when view is the open one (otherwise nothing happens): the modal session
  // stops, the handler runs with userInfo (before the popup window closes, so it may quit the
  // application), the popup window closes, and the next waiting popup is admitted. When none
  // waits, the control that had the focus before the first popup has it again (unreported).
  void endPopupView(const kit::View* view, const foundation::Dictionary& userInfo);
  // The mask's click: nothing, so a click beside the popup has no effect.
  void maskViewDidClick(NPMaskView& mask) override;

  // What a user's request to close the window does (see 3. above); the window stays open for
  // the handler to decide. Without a handler the window simply closes.
  void setCloseRequestHandler(std::function<void()> handler) {
    closeRequestHandler_ = std::move(handler);
  }
  bool handlesCloseRequests() const { return closeRequestHandler_ != nullptr; }
  bool windowShouldClose() override;
  // Alt+F4 reaches the window itself where no window manager takes it: a close request.
  void keyDown(const kit::Event& event) override;

  // The content view gets the window's hairline border.
  void setContentView(std::shared_ptr<kit::View> view) override;

  // The open popup's view, else null.
  const std::shared_ptr<kit::View>& popupView() const { return popupView_; }
  // The child window carrying the open popup and its mask, else null.
  const std::shared_ptr<NPPopupWindow>& popupWindow() const { return popupWindow_; }
  std::size_t waitingPopupCount() const { return waiting_.size(); }
  // Lays the mask over the whole of content and the popup view centred above it, with round
  // corners and its shadow: what the popup window shows once faded in (pictures of a popup are
  // composed with it too).
  static void composePopup(kit::View& content, const std::shared_ptr<kit::View>& view,
                           std::weak_ptr<NPMaskViewDelegate> delegate);
  // Where a popup of that size sits in content of that size: centred, keeping its size.
  static kit::Point popupOrigin(kit::Size content, kit::Size popup);
  // How far the fade has come after elapsed seconds, 0 to 1: quick at first, easing out, and
  // already one frame's worth (a 60th of a second) at 0, so the first frame shows the popup.
  static double popupFadeLevel(double elapsedSeconds);
  // Whether the open popup is still fading in.
  bool isPopupFading() const { return fadeTimer_ != nullptr; }
  // Runs each time an open popup has faded in completely (what it looks like from then on).
  void setPopupDidSettleHandler(std::function<void()> handler) {
    popupDidSettle_ = std::move(handler);
  }

 private:
  struct PendingPopup {
    std::shared_ptr<kit::View> view;
    PopupCompletionHandler handler;
  };

  bool hasOpenPopupWindow() const;
  // Whether view is shown and lies at least partly inside the content.
  bool mayTakeFocus(const kit::View& view) const;
  void restoreFocusAfterPopups();
  void scheduleAdmission();
  void admitNextPopup();
  void openPopup(PendingPopup popup);
  void applyBorder();
  void startFade();
  void stepFade();
  void stopFade();

  std::function<void()> closeRequestHandler_;
  std::deque<PendingPopup> waiting_;
  std::weak_ptr<kit::Responder> focusBeforePopups_;
  bool admissionScheduled_ = false;
  PopupCompletionHandler popupCompletionHandler_;
  std::shared_ptr<NPPopupWindow> popupWindow_;
  std::shared_ptr<kit::View> popupView_;
  kit::Application::ModalSession popupSession_ = 0;
  std::shared_ptr<kit::Timer> fadeTimer_;
  std::function<void()> popupDidSettle_;
  double fadeStartedAt_ = 0;
};
