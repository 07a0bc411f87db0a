// The cell of a push button: bezel, image and title, each drawn by a hook a subclass can
// replace. The numeric values of the enumerations are the platform's.
#pragma once

#include <memory>

#include "Platform/Kit/Cell.h"

namespace kit {

class Image;

enum class ButtonType : int {
  momentaryLight = 0,
  pushOnPushOff = 1,
  toggle = 2,
  switchButton = 3,
  radio = 4,
  momentaryChange = 5,
  onOff = 6,
  momentaryPushIn = 7,
};

enum class BezelStyle : int {
  rounded = 1,
  regularSquare = 2,
  shadowlessSquare = 6,
  smallSquare = 10
};

enum class ImagePosition : int {
  noImage = 0,
  imageOnly = 1,
  imageLeft = 2,
  imageRight = 3,
  imageOverlaps = 6
};

class ButtonCell : public Cell {
 public:
  ButtonCell();

  std::string title() const { return stringValue(); }
  void setTitle(std::string title) { setStringValue(std::move(title)); }
  AttributedString attributedTitle() const { return attributedStringValue(); }
  void setAttributedTitle(AttributedString title) { setAttributedStringValue(std::move(title)); }

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  // Shown instead of the image while a momentary-change button is pressed, or while a toggle
  // button is on.
  const std::shared_ptr<Image>& alternateImage() const { return alternateImage_; }
  void setAlternateImage(std::shared_ptr<Image> image);
  ImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(ImagePosition p);
  bool imageDimsWhenDisabled() const { return imageDims_; }
  void setImageDimsWhenDisabled(bool dims) { imageDims_ = dims; }

  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered);
  // Draws nothing at all (the button still works).
  bool isTransparent() const { return transparent_; }
  void setTransparent(bool transparent);
  BezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(BezelStyle style);
  ButtonType buttonType() const { return buttonType_; }
  void setButtonType(ButtonType type) { buttonType_ = type; }
  // On (true) or off, for the toggling types.
  bool state() const { return state_; }
  void setState(bool on);
  bool togglesState() const;

  void drawWithFrame(const Rect& frame, View& view, GraphicsContext& context) override;
  void drawInteriorWithFrame(const Rect& frame, View& view, GraphicsContext& context) override;
  // Draws title vertically centred in frame (and aligned by its paragraph style); answers the
  // rectangle drawn. A disabled control's title arrives here dimmed.
  virtual Rect drawTitle(const AttributedString& title, const Rect& frame, View& view,
                         GraphicsContext& context);
  virtual void drawImage(const Image& image, const Rect& frame, View& view,
                         GraphicsContext& context);
  virtual void drawBezelWithFrame(const Rect& frame, View& view, GraphicsContext& context);
  Rect titleRectForBounds(const Rect& bounds) const override;
  virtual Rect imageRectForBounds(const Rect& bounds) const;
  Size cellSize() const override;

 private:
  // The image to show now, if any.
  std::shared_ptr<Image> currentImage() const;

  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> alternateImage_;
  ImagePosition imagePosition_ = ImagePosition::noImage;
  bool imageDims_ = true;
  bool bordered_ = true;
  bool transparent_ = false;
  BezelStyle bezelStyle_ = BezelStyle::rounded;
  ButtonType buttonType_ = ButtonType::momentaryPushIn;
  bool state_ = false;
};

}  // namespace kit
