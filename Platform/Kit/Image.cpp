#include "Platform/Kit/Image.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <map>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Screen.h"

namespace kit {

struct Image::Impl {
  QImage pixels;
};

// size() divides by the scale, so zero or a negative value is replaced by 1.
Image::Image(std::unique_ptr<Impl> impl, CGFloat scale, std::string name)
    : impl_(std::move(impl)), scale_(scale > 0 ? scale : 1), name_(std::move(name)) {}

Image::~Image() = default;

namespace {

// The toolkit's own readers, which need no plug-in.
bool isBuiltInFormat(const QByteArray& suffix) {
  for (const char* format : {"png", "bmp", "ppm", "pgm", "pbm", "xbm", "xpm"})
    if (suffix == format) return true;
  return false;
}

std::shared_ptr<Image> load(const std::string& path, CGFloat scale, const std::string& name) {
  Application::shared();  // image format plug-ins come with the toolkit
  const QString file = toQString(path);
  QImage pixels;
  // Asked for a format its name gives, the reader still opens every image plug-in first to ask
  // whether it reads that format too (some milliseconds on the way to the first frame, for a
  // PNG); told not to guess, it goes straight to its own reader. A file whose name lies is read
  // the usual way after all.
  const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
  if (isBuiltInFormat(suffix)) {
    QImageReader reader(file, suffix);
    reader.setAutoDetectImageFormat(false);
    pixels = reader.read();
  }
  if (pixels.isNull()) pixels = QImageReader(file).read();
  if (pixels.isNull()) return nullptr;
  return imageFromQImage(pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale, name);
}

}  // namespace

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
  static std::map<std::string, std::shared_ptr<Image>> cache;
  // The key is the name alone, so the density chosen at the first load stays even if the main
  // screen changes later.
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto bundle = foundation::Bundle::mainBundle();
  if (!bundle) return nullptr;
  std::shared_ptr<Image> image;
  const auto screen = Screen::mainScreen();
  if (screen && screen->backingScaleFactor() >= 2) {
    // Scale 2 makes a 64-pixel-wide file measure 32 points. If the file is absent or unreadable,
    // image stays null and the plain one is tried next.
    if (auto path = bundle->pathForResource(name + "@2x", "png")) image = load(*path, 2, name);
  }
  if (!image) {
    if (auto path = bundle->pathForResource(name, "png")) image = load(*path, 1, name);
  }
  // Failures are not stored, so a missing name is looked up again on the next call.
  if (image) cache[name] = image;
  return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
  return load(path, 1, "");
}

Size Image::size() const {
  return {impl_->pixels.width() / scale_, impl_->pixels.height() / scale_};
}

int Image::pixelsWide() const {
  return impl_->pixels.width();
}
int Image::pixelsHigh() const {
  return impl_->pixels.height();
}

std::optional<Color> Image::colorAt(Point p) const {
  // Rounding down before the cast matters left of the image: -0.3 becomes -1 and is rejected,
  // where a bare cast would give column 0.
  const int x = int(std::floor(p.x * scale_));
  // Flips to top-down rows: in an image 100 pixels high at scale 2, y 0 reads row 99, and y 50
  // gives -1, which is outside.
  const int y = impl_->pixels.height() - 1 - int(std::floor(p.y * scale_));
  if (x < 0 || y < 0 || x >= impl_->pixels.width() || y >= impl_->pixels.height())
    return std::nullopt;
  const QColor c = impl_->pixels.pixelColor(x, y);
  return Color{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

bool Image::writePNG(const std::string& path) const {
  return impl_->pixels.save(toQString(path), "PNG");
}

const QImage& qtImage(const Image& image) {
  return image.impl().pixels;
}

std::shared_ptr<Image> imageFromQImage(const QImage& pixels, CGFloat scale, std::string name) {
  auto impl = std::make_unique<Image::Impl>();
  // QImage copies share their pixels until one is written to, so this is cheap and later edits to
  // the caller's image do not show here.
  impl->pixels = pixels;
  return std::make_shared<Image>(std::move(impl), scale, std::move(name));
}

}  // namespace kit
