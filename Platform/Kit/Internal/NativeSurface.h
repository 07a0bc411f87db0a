// The native window behind a Kit window. It shows Kit's rendering of the window, reports the
// toolkit's input to Kit as Kit events (locations converted to bottom-up points), and follows
// the geometry, stacking and state Kit decides. Kit's window state is the authority; the
// native side only mirrors it (and reports moves the window manager makes).
#pragma once

#include <memory>
#include <string>

#include "Platform/Kit/Cursor.h"
#include "Platform/Kit/Geometry.h"

class QObject;
class QRect;
class QWindow;

namespace kit {

class Window;
struct RenderReport;

// Whether a compositing manager runs on the desktop (translucent native windows then blend
// with what lies behind them).
bool desktopComposites();

class NativeSurface {
 public:
  explicit NativeSurface(Window& owner);
  ~NativeSurface();

  void setGeometry(const Rect& screenFrame);
  void setFrameless(bool frameless);
  void setTitle(const std::string& title);
  // A child window: kept above its parent by the window manager and out of the task bar.
  void setParent(NativeSurface* parent);
  void setOpacity(double alpha);
  void setCursor(Cursor cursor);
  void show();
  void hide();
  void raise();
  void requestActivate();
  void showMinimized();
  void showNormal();
  void setTransparentForInput(bool transparent);
  void setStaysOnTop(bool onTop);
  // Asks for Window::displayIfNeeded on the next turn of the event loop.
  void scheduleDisplay();
  // Draws the window again inside windowRect (bottom-up window coordinates) into the surface's
  // canvas and shows it.
  void display(const Rect& windowRect);

  // The toolkit window behind a Kit window, and the Kit window behind a toolkit object (null
  // when it is none of Kit's), for the accessibility bridge.
  static QWindow* toolkitWindow(const Window& window);
  static Window* kitWindow(const QObject* object);

 private:
  class Host;
  // Reports of the native side to the Kit window.
  static void pointerLeft(Window& window);
  static void recordPaint(Window& window, Size size, const QRect& device,
                          const RenderReport& report);
  static void geometryChanged(Window& window, const QRect& geometry);
  std::unique_ptr<Host> host_;
};

}  // namespace kit
