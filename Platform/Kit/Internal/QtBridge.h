// Kit's internal seam to the toolkit: conversions between Kit's values and the toolkit's, and
// access to the toolkit objects behind Kit's pimpl classes. Only Kit's .cpp files use it; the
// toolkit types are forward-declared here so that no header of Kit includes a toolkit header.
#pragma once

#include <memory>
#include <string>

#include "Platform/Kit/Geometry.h"

class QColor;
class QFont;
class QImage;
class QPainterPath;
class QPointF;
class QRect;
class QRectF;
class QString;

namespace kit {

struct Color;
class BezierPath;
class Font;
class Image;

QColor toQColor(const Color& c);
QString toQString(const std::string& s);
std::string fromQString(const QString& s);

const QFont& qtFont(const Font& font);
const QPainterPath& qtPath(const BezierPath& path);
const QImage& qtImage(const Image& image);
std::shared_ptr<Image> imageFromQImage(const QImage& pixels, CGFloat scale, std::string name);

// Loading fontconfig's configuration and caches (what the toolkit's font database is read from)
// costs several milliseconds on the way to the first frame. The application starts it on a
// worker before it starts the toolkit; the first font waits for the worker (joins it), so the
// toolkit reads fonts only once it is done. The worker uses fontconfig alone, no toolkit
// object. Main thread only.
void startLoadingFontConfiguration();
void awaitFontConfiguration();

// Text is laid out and drawn at 72 dots per inch, so one point of a font is one unit of Kit's
// geometry whatever the screen's resolution. Every measurement uses this paint device.
const QImage& referenceDevice();
// A transparent canvas of that resolution, width x height device pixels.
QImage makeCanvas(int width, int height);

// Screen rectangles: Kit's bottom-up points against the toolkit's top-down global pixels.
QRect toQtGlobal(const Rect& screenRect);
Rect fromQtGlobal(const QRect& globalRect);
Point fromQtGlobal(const QPointF& globalPoint);

}  // namespace kit

class QPainter;

namespace kit {

class GraphicsContext;

// The painter behind a context; its coordinates are the context's bottom-up points.
QPainter& painterOf(GraphicsContext& context);
// A context that draws with painter onto target (the image the painter paints on, used for
// shadows) at scale device pixels per point. The painter must already map bottom-up points.
std::unique_ptr<GraphicsContext> makeGraphicsContext(QPainter& painter, QImage& target,
                                                     CGFloat scale);

}  // namespace kit
