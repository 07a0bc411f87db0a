// Pixel effects of the renderer: Gaussian-like blur and shadows cast by what a canvas holds.
#pragma once

class QColor;
class QImage;
class QPainter;
class QPoint;
class QRect;

namespace kit {

// Blurs the pixels of image inside region (device pixels) with a deviation of sigma pixels,
// by three box passes. Pixels outside region are left as they are.
void blurImage(QImage& image, double sigma, const QRect& region);

// Paints the shadow of what source holds (its alpha, tinted with color, blurred by sigma) onto
// painter's device, where source's top left lies at origin (device pixels), moved by (dx, dy)
// device pixels. Only region of source counts.
void paintShadow(QPainter& painter, const QImage& source, const QPoint& origin, const QColor& color,
                 double sigma, double dx, double dy, const QRect& region);

}  // namespace kit
