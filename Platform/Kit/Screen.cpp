/*
 * Answers questions about screens by copying Qt's current values into Screen objects, converted to
 * Kit's coordinates. The public queries reach Application::shared() before they ask Qt anything.
 * Later changes to a display don't reach a Screen already handed out, so callers ask again.
 */
#include "Platform/Kit/Screen.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

std::shared_ptr<Screen> snapshot(const QScreen* s) {
  if (!s) return nullptr;
  return std::make_shared<Screen>(fromQtGlobal(s->geometry()), fromQtGlobal(s->availableGeometry()),
                                  s->devicePixelRatio(), fromQString(s->name()));
}

}  // namespace

std::shared_ptr<Screen> Screen::mainScreen() {
  Application::shared();
  if (Window* key = Application::shared().keyWindow()) {
    // A key window that overlaps no screen falls through to the primary one.
    if (auto s = screenForRect(key->frame())) return s;
  }
  return snapshot(QGuiApplication::primaryScreen());
}

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  Application::shared();
  std::vector<std::shared_ptr<Screen>> out;
  if (auto primary = snapshot(QGuiApplication::primaryScreen())) out.push_back(primary);
  for (const QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) out.push_back(snapshot(s));
  return out;
}

std::shared_ptr<Screen> Screen::screenForRect(const Rect& rect) {
  std::shared_ptr<Screen> best;
  CGFloat bestArea = 0;
  for (auto& s : screens()) {
    const Rect common = s->frame().intersection(rect);
    const CGFloat area = common.width() * common.height();
    // Strictly greater, from 0: a rect that touches no screen yields null, and a tie goes to the
    // earlier screen, the primary first. A window with 300 points of its width on one screen and
    // 700 on the next gets the second.
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  return best;
}

std::shared_ptr<Image> Screen::captureImage(const Rect& rect) {
  Application::shared();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || rect.isEmpty()) return nullptr;
  const QRect g = toQtGlobal(rect);
  // Window 0 means the whole screen to Qt, not a single window.
  const QImage pixels = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
  if (pixels.isNull()) return nullptr;
  return imageFromQImage(pixels, screen->devicePixelRatio(), "");
}

}  // namespace kit
