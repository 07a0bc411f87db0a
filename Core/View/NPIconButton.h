// NPIconButton: a button drawn only by its image, one image per state (default, hovered,
// pressed, disabled): the window's minimize and close buttons. No title, no border, never dimmed
// (the disabled image is the disabled look). With none of the four state bits set it keeps the
// image it holds. Main thread only.
#pragma once

#include <memory>

#include "Core/View/NPButton.h"

namespace kit {
class Image;
}

class NPIconButton : public NPButton {
 public:
  using ImagePtr = std::shared_ptr<kit::Image>;

  explicit NPIconButton(const kit::Rect& frame = {});
  // From an interface description: the image given there is all four images.
  NPIconButton(const NPCoder& coder, ImagePtr image = nullptr);
  ~NPIconButton() override;

  // An empty frame, no title, the images given; without a disabled image, the button's current
  // image (none for a new button) serves when disabled.
  static std::shared_ptr<NPIconButton> initWithDefaultImage(ImagePtr defaultImage,
                                                            ImagePtr hoverImage,
                                                            ImagePtr pressImage);
  static std::shared_ptr<NPIconButton> initWithDefaultImage(ImagePtr defaultImage,
                                                            ImagePtr hoverImage,
                                                            ImagePtr pressImage,
                                                            ImagePtr disableImage);

  const ImagePtr& defaultImage() const { return defaultImage_; }
  void setDefaultImage(ImagePtr image);
  const ImagePtr& hoveredImage() const { return hoveredImage_; }
  void setHoveredImage(ImagePtr image);
  const ImagePtr& pressedImage() const { return pressedImage_; }
  void setPressedImage(ImagePtr image);
  const ImagePtr& disableImage() const { return disableImage_; }
  void setDisableImage(ImagePtr image);

  void updateLook() override;
  const char* className() const override { return "NPIconButton"; }

 private:
  void setUp();

  ImagePtr defaultImage_;
  ImagePtr hoveredImage_;
  ImagePtr pressedImage_;
  ImagePtr disableImage_;
};
