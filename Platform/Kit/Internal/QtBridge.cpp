#include "Platform/Kit/Internal/QtBridge.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QScreen>
#include <QString>
#include <cmath>

#include "Platform/Kit/Color.h"

namespace kit {

namespace {
// 72 dots per inch in dots per metre, so that one point is one pixel before scaling.
constexpr int kDotsPerMeter72 = 2835;

// The toolkit's y of the primary screen's bottom edge: Kit's screen origin.
int primaryBottom() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().y() + s->geometry().height() : 0;
}
}  // namespace

QColor toQColor(const Color& c) {
  return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}
QString toQString(const std::string& s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string fromQString(const QString& s) {
  return s.toStdString();
}

const QImage& referenceDevice() {
  static const QImage device = makeCanvas(1, 1);
  return device;
}

QImage makeCanvas(int width, int height) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(kDotsPerMeter72);
  image.setDotsPerMeterY(kDotsPerMeter72);
  image.fill(Qt::transparent);
  return image;
}

QRect toQtGlobal(const Rect& r) {
  const int w = int(std::lround(r.width())), h = int(std::lround(r.height()));
  return QRect(int(std::lround(r.x())), primaryBottom() - int(std::lround(r.y())) - h, w, h);
}

Rect fromQtGlobal(const QRect& g) {
  return Rect(g.x(), primaryBottom() - (g.y() + g.height()), g.width(), g.height());
}

Point fromQtGlobal(const QPointF& p) {
  return {p.x(), primaryBottom() - p.y()};
}

}  // namespace kit
