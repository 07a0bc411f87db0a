#include "Platform/Kit/Internal/Effects.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {

namespace {

// Sizes of three successive box filters whose result approximates a Gaussian of deviation
// sigma.
std::vector<int> boxSizes(double sigma) {
  const int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
  const int m = int(std::lround(mIdeal));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// One box pass along a line of count pixels, stride apart, clamping at both ends.
void boxLine(QRgb* line, int count, int stride, int radius, std::vector<QRgb>& scratch) {
  scratch.resize(std::size_t(count));
  for (int i = 0; i < count; ++i) scratch[std::size_t(i)] = line[i * stride];
  const int width = 2 * radius + 1;
  auto at = [&](int i) { return scratch[std::size_t(std::clamp(i, 0, count - 1))]; };
  long a = 0, r = 0, g = 0, b = 0;
  for (int i = -radius; i <= radius; ++i) {
    const QRgb p = at(i);
    a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
  }
  for (int i = 0; i < count; ++i) {
    line[i * stride] = qRgba(int(r / width), int(g / width), int(b / width), int(a / width));
    const QRgb in = at(i + radius + 1), out = at(i - radius);
    a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out);
    g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
  }
}

}  // namespace

void blurImage(QImage& image, double sigma, const QRect& region) {
  const QRect area = region.intersected(image.rect());
  if (sigma < 0.5 || area.isEmpty()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int stride = int(image.bytesPerLine() / 4);
  QRgb* base = reinterpret_cast<QRgb*>(image.bits());
  std::vector<QRgb> scratch;
  for (int size : boxSizes(sigma)) {
    const int radius = (size - 1) / 2;
    if (radius <= 0) continue;
    for (int y = area.top(); y <= area.bottom(); ++y)
      boxLine(base + y * stride + area.left(), area.width(), 1, radius, scratch);
    for (int x = area.left(); x <= area.right(); ++x)
      boxLine(base + area.top() * stride + x, area.height(), stride, radius, scratch);
  }
}

void paintShadow(QPainter& painter, const QImage& source, const QPoint& origin, const QColor& color,
                 double sigma, double dx, double dy, const QRect& region) {
  const int margin = int(std::ceil(3 * sigma)) + 1;
  const QRect area = region.adjusted(-margin, -margin, margin, margin).intersected(source.rect());
  if (area.isEmpty()) return;
  QImage shadow = source.copy(area);
  {
    QPainter tint(&shadow);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shadow.rect(), color);
  }
  blurImage(shadow, sigma, shadow.rect());
  painter.save();
  painter.resetTransform();
  painter.drawImage(QPointF(origin.x() + area.left() + dx, origin.y() + area.top() + dy), shadow);
  painter.restore();
}

}  // namespace kit
