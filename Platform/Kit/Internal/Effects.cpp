#include "Platform/Kit/Internal/Effects.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Box filters on premultiplied 32-bit pixels, channel by channel as bytes (the four channels of
// a pixel are four independent lines). Sums stay within 16 bits (255 x the box's width) and are
// divided by the high half of a 16-bit product with the box's reciprocal, which vectorises
// well; the result is within one level of the exact mean. Edges repeat the outermost pixel.
struct Box {
  int radius;
  std::uint16_t mul;   // ceil(2^16 / width)
  std::uint16_t half;  // width / 2, for rounding
  explicit Box(int r)
      : radius(r),
        mul(std::uint16_t(((1u << 16) + std::uint32_t(2 * r)) / std::uint32_t(2 * r + 1))),
        half(std::uint16_t(r)) {}
};

// One vertical pass over h rows of `bytes` bytes, from src rows to dst rows, walking the rows in
// memory order with one running sum per byte of a row (so the work is plain loops over rows).
void boxColumns(const std::uint8_t* src, std::uint8_t* dst, int bytes, int h,
                std::ptrdiff_t srcStride, std::ptrdiff_t dstStride, const Box& box,
                std::vector<std::uint16_t>& sum) {
  const int r = box.radius;
  const std::uint16_t mul = box.mul, half = box.half;
  auto row = [&](int y) { return src + std::ptrdiff_t(std::clamp(y, 0, h - 1)) * srcStride; };
  sum.assign(std::size_t(bytes), 0);
  std::uint16_t* __restrict acc = sum.data();
  for (int k = 0; k < bytes; ++k) acc[k] = std::uint16_t(src[k] * (r + 1) + half);
  for (int j = 1; j <= r; ++j) {
    const std::uint8_t* __restrict line = row(j);
    for (int k = 0; k < bytes; ++k) acc[k] = std::uint16_t(acc[k] + line[k]);
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* __restrict out = dst + std::ptrdiff_t(y) * dstStride;
    const std::uint8_t* __restrict add = row(y + r + 1);
    const std::uint8_t* __restrict sub = row(y - r);
    for (int k = 0; k < bytes; ++k) {
      const std::uint16_t a = acc[k];
      out[k] = std::uint8_t((std::uint32_t(a) * std::uint32_t(mul)) >> 16);
      acc[k] = std::uint16_t(a + add[k] - sub[k]);
    }
  }
}

// Scratch memory kept between blurs: fresh pages for every blur would cost more than the blur.
struct Scratch {
  std::vector<std::uint8_t> other;
  std::vector<std::uint16_t> sum;
  std::vector<std::uint32_t> turned, back;
};

Scratch& scratch() {
  static thread_local Scratch s;
  return s;
}

void blurColumns(std::uint8_t* img, int w, int h, std::ptrdiff_t stride,
                 const std::vector<Box>& boxes) {
  const int bytes = w * 4;
  std::vector<std::uint8_t>& other = scratch().other;
  other.resize(std::size_t(bytes) * std::size_t(h));
  std::vector<std::uint16_t>& sum = scratch().sum;
  std::uint8_t* tmp = other.data();
  bool inImage = true;
  for (const Box& box : boxes) {
    if (inImage)
      boxColumns(img, tmp, bytes, h, stride, bytes, box, sum);
    else
      boxColumns(tmp, img, bytes, h, bytes, stride, box, sum);
    inImage = !inImage;
  }
  if (!inImage)
    for (int y = 0; y < h; ++y)
      std::memcpy(img + y * stride, tmp + std::ptrdiff_t(y) * bytes, std::size_t(bytes));
}

// dst (h x w pixels, tightly packed) = src (w x h pixels, stride in bytes) turned about its
// diagonal, in cache-sized tiles.
void transpose(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, std::uint32_t* dst) {
  constexpr int tile = 32;
  for (int y0 = 0; y0 < h; y0 += tile)
    for (int x0 = 0; x0 < w; x0 += tile)
      for (int y = y0; y < std::min(y0 + tile, h); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(src + y * stride);
        for (int x = x0; x < std::min(x0 + tile, w); ++x) dst[std::ptrdiff_t(x) * h + y] = line[x];
      }
}

// Three box passes each way over the whole of image (premultiplied ARGB): down the columns,
// then down the columns of the turned image (its rows), then turned back.
void blurWhole(QImage& image, double sigma) {
  const int w = image.width(), h = image.height();
  if (w == 0 || h == 0) return;
  std::vector<Box> boxes;
  for (int size : boxSizes(sigma))
    if ((size - 1) / 2 > 0) boxes.emplace_back(std::min((size - 1) / 2, 127));  // sums in 16 bits
  if (boxes.empty()) return;
  const std::ptrdiff_t stride = image.bytesPerLine();
  std::uint8_t* img = image.bits();
  blurColumns(img, w, h, stride, boxes);
  std::vector<std::uint32_t>& turned = scratch().turned;
  turned.resize(std::size_t(w) * std::size_t(h));
  transpose(img, stride, w, h, turned.data());
  auto* t = reinterpret_cast<std::uint8_t*>(turned.data());
  blurColumns(t, h, w, std::ptrdiff_t(h) * 4, boxes);
  std::vector<std::uint32_t>& back = scratch().back;
  back.resize(std::size_t(w) * std::size_t(h));
  transpose(t, std::ptrdiff_t(h) * 4, h, w, back.data());
  for (int y = 0; y < h; ++y)
    std::memcpy(img + y * stride, back.data() + std::ptrdiff_t(y) * w, std::size_t(w) * 4);
}

}  // namespace

void blurImage(QImage& image, double sigma, const QRect& region) {
  const QRect area = region.intersected(image.rect());
  if (sigma < 0.5 || area.isEmpty()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const bool whole = area == image.rect();
  QImage part = whole ? QImage() : image.copy(area);
  QImage& target = whole ? image : part;
  // A wide blur is computed at half the resolution and scaled back: the same Gaussian look (the
  // halving and the smooth scaling add well under a pixel of spread) for a quarter of the work.
  if (sigma >= 4 && target.width() >= 8 && target.height() >= 8) {
    QImage half = target
                      .scaled(target.width() / 2, target.height() / 2, Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurWhole(half, std::sqrt(std::max(sigma * sigma / 4 - 0.25, 0.25)));
    target = half.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } else {
    blurWhole(target, sigma);
  }
  if (!whole) {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), part);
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
