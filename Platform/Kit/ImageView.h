// Image views: draw one image in their bounds, centred and scaled as the scaling mode says.
#pragma once

#include <memory>

#include "Platform/Kit/View.h"

namespace kit {

class Image;

enum class ImageScaling : int {
  proportionallyDown = 0,
  axesIndependently = 1,
  none = 2,
  proportionallyUpOrDown = 3,
};

class ImageView : public View {
 public:
  explicit ImageView(const Rect& frame = {}) : View(frame) {}

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling scaling);
  // Where the image is drawn in the bounds now (the zero rectangle without an image).
  Rect imageRect() const;

  void draw(const Rect& dirtyRect, GraphicsContext& context) override;

 protected:
  // An image is an element only once it is named; an unnamed one is decoration.
  AccessibilityRole defaultAccessibilityRole() const override {
    return accessibilityLabel().empty() ? AccessibilityRole::none : AccessibilityRole::image;
  }

 private:
  std::shared_ptr<Image> image_;
  ImageScaling scaling_ = ImageScaling::proportionallyDown;
};

}  // namespace kit
