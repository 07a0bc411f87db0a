/*
 * Holds an image and a scaling mode, asks for a redraw when either is set, and works out the
 * target rectangle from the current bounds at each draw.
 */
#include "Platform/Kit/ImageView.h"

#include <algorithm>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"

namespace kit {

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplayInRect(bounds());
}

void ImageView::setImageScaling(ImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay(true);
}

Rect ImageView::imageRect() const {
  if (!image_) return Rect();
  const Rect b = bounds();
  Size s = image_->size();
  if (scaling_ == ImageScaling::axesIndependently) return b;
  if (scaling_ != ImageScaling::none && s.width > 0 && s.height > 0) {
    // The smaller ratio lets the whole image fit: 200x100 in 100x100 gives min(0.5, 1) = 0.5, so
    // 100x50 with 25 left above and below.
    double f = std::min(b.width() / s.width, b.height() / s.height);
    if (scaling_ == ImageScaling::proportionallyDown) f = std::min(f, 1.0);
    s = {s.width * f, s.height * f};
  }
  return Rect(b.x() + (b.width() - s.width) / 2, b.y() + (b.height() - s.height) / 2, s.width,
              s.height);
}

void ImageView::draw(const Rect&, GraphicsContext& context) {
  if (image_) context.drawImage(*image_, imageRect());
}

}  // namespace kit
