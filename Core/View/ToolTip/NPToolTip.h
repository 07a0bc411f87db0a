// NPToolTip: the tooltip object that callers create, show and close. It builds the content (a
// wrapped text with "(b)"/"(/b)" bold mark-up, a ready attributed text, or a caller's view shown
// as a white card), owns the NPToolTipWindow it is shown in, places the bubble beside a spot so
// that it stays on the screen's visible frame, attaches it as a child window of the caller's
// window, keeps at most one tooltip on the screen, and closes itself when the application stops
// being active, when its own window or the window it is attached to stops being the key window,
// or when its window closes (the pointer left the bubble).
//
// Closing hides and detaches the window but keeps the tooltip usable; it can be shown again.
// Make tooltips with the initWith... factories (std::shared_ptr; null for no text). Main thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/Responder.h"
#include "Platform/Kit/Window.h"

class NPToolTipWindow;

class NPToolTip : public kit::Responder {
 public:
  // The text is at most this wide before it wraps.
  static constexpr double kMaxTextWidth = 250;
  static constexpr const char* kOtherToolTipsLog = "Corvane has other tooltip windows";

  static std::shared_ptr<NPToolTip> initWithToolTip(const std::optional<std::string>& text);
  // alignment: kit::TextAlignment's value (2 centred).
  static std::shared_ptr<NPToolTip> initWithToolTip(const std::optional<std::string>& text,
                                                    long alignment);
  static std::shared_ptr<NPToolTip> initWithAttributedToolTip(
      const std::optional<kit::AttributedString>& text);
  static std::shared_ptr<NPToolTip> initWithContentView(std::shared_ptr<kit::View> view);
  ~NPToolTip() override;

  double offset() const { return offset_; }
  // The gap between the arrow tip and the spot; passed on to the window.
  void setOffset(double offset);
  const std::shared_ptr<NPToolTipWindow>& window() const { return window_; }

  // Shows the bubble above or below p (in window's content-view coordinates), its tip offset
  // away from p. Nothing when window is null or the tooltip is shown already.
  void displayToolTipInWindow(kit::Window* window, kit::Point p);
  // Shows the bubble left or right of p and makes it the key window.
  void displayDiscoveryTooltip(kit::Window* window, kit::Point p);
  // Hides and detaches the window (the sender is not used).
  void closeToolTip(const void* sender = nullptr);

  // The placement for the tooltip's current size; sets the window's arrow offset when needed.
  unsigned long bestPositionInWindow(kit::Window* window, kit::Point p);
  unsigned long bestHorizontalPositionInWindow(kit::Window* window, kit::Point p);

  void windowDidResignKey() { closeToolTip(); }
  void applicationDidResignActive() { closeToolTip(); }
  void windowWillClose() { closeToolTip(); }

 private:
  NPToolTip() = default;
  // The text view content for attributed text: (tw + 6) x (th + 20), the text at (3, 10).
  static std::shared_ptr<NPToolTip> withText(const kit::AttributedString& text,
                                             const kit::ParagraphStyle& paragraph);
  void makeWindow(std::shared_ptr<kit::View> content);
  void observe();
  void stopObserving();
  void closeOtherToolTipWindows();
  void attach(kit::Window* window);

  std::shared_ptr<NPToolTipWindow> window_;
  double offset_ = 0;
  std::vector<kit::Window::ObserverToken> windowTokens_;
  std::vector<kit::Application::ObserverToken> appTokens_;
  kit::Window* parent_ = nullptr;
  std::weak_ptr<kit::Responder> parentAlive_;
  kit::Window::ObserverToken parentToken_ = 0;
};
