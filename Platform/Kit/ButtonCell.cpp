/*
 * Draws a push button and works out where its parts go. drawWithFrame paints the bezel and then
 * the interior, which places the image with imageRectForBounds and the title with
 * titleRectForBounds; the latter asks the former for the image's edge, so the two layouts stay in
 * step. Drawing and both rectangle methods take the picture from currentImage, which chooses by
 * button type, state and highlight. The setters here call changed() so that the control view
 * redraws.
 */
#include "Platform/Kit/ButtonCell.h"

#include <algorithm>

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/View.h"

namespace kit {

namespace {
constexpr CGFloat kTitlePadding = 6;  // left and right of the title inside a bezel
constexpr CGFloat kImageGap = 4;      // between an image and a title beside it
}  // namespace

// Replaces the base cell's natural alignment and word wrapping. No control view is set yet, so the
// changed() calls made by these setters do nothing.
ButtonCell::ButtonCell() {
  setAlignment(TextAlignment::center);
  setLineBreakMode(LineBreakMode::byTruncatingTail);
}

void ButtonCell::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  // An image given to a cell in the noImage position picks a position itself: alone when the title
  // is empty, otherwise left of it. Any other position is kept, and clearing the image leaves the
  // position as it was.
  if (image_ && imagePosition_ == ImagePosition::noImage)
    imagePosition_ = title().empty() ? ImagePosition::imageOnly : ImagePosition::imageLeft;
  changed();
}

void ButtonCell::setAlternateImage(std::shared_ptr<Image> image) {
  alternateImage_ = std::move(image);
  changed();
}

void ButtonCell::setImagePosition(ImagePosition p) {
  imagePosition_ = p;
  changed();
}

void ButtonCell::setBordered(bool bordered) {
  bordered_ = bordered;
  changed();
}

void ButtonCell::setTransparent(bool transparent) {
  transparent_ = transparent;
  changed();
}

void ButtonCell::setBezelStyle(BezelStyle style) {
  bezelStyle_ = style;
  changed();
}

void ButtonCell::setState(bool on) {
  // Compared before state_ is overwritten, so that setting the same value again redraws but posts
  // no notification.
  const bool changedState = on != state_;
  state_ = on;
  changed();
  if (changedState && controlView())
    accessibilityPostNotification(*controlView(), AccessibilityNotification::stateChanged);
}

// Only for the types listed does the state select the alternate image; for the others setState
// still stores the value, but the picture ignores it.
bool ButtonCell::togglesState() const {
  switch (buttonType_) {
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::switchButton:
    case ButtonType::radio:
    case ButtonType::onOff:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<Image> ButtonCell::currentImage() const {
  if (alternateImage_) {
    if (buttonType_ == ButtonType::momentaryChange && isHighlighted()) return alternateImage_;
    if (togglesState() && state_) return alternateImage_;
  }
  return image_;
}

void ButtonCell::drawWithFrame(const Rect& frame, View& view, GraphicsContext& context) {
  if (transparent_) return;
  // The bezel fills its whole shape, so it has to be painted before the image and title.
  if (bordered_) drawBezelWithFrame(frame, view, context);
  drawInteriorWithFrame(frame, view, context);
}

void ButtonCell::drawInteriorWithFrame(const Rect& frame, View& view, GraphicsContext& context) {
  const auto image = currentImage();
  if (image && imagePosition_ != ImagePosition::noImage)
    drawImage(*image, imageRectForBounds(frame), view, context);
  if (imagePosition_ == ImagePosition::imageOnly || title().empty()) return;
  // This is a copy, so dimming it leaves the stored title's own colours intact for when the cell
  // is enabled again.
  AttributedString shown = attributedTitle();
  if (!isEnabled()) {
    TextAttributes dim;
    dim.foregroundColor = Color::disabledControlText();
    shown.addAttributes(dim, shown.fullRange());
  }
  drawTitle(shown, titleRectForBounds(frame), view, context);
}

Rect ButtonCell::drawTitle(const AttributedString& title, const Rect& frame, View&,
                           GraphicsContext& context) {
  const Size size = title.boundingRectWithSize({frame.width(), 0}).size;
  // A title 14 points high in a frame 20 points high starts 3 points above the frame's y. A title
  // taller than the frame gets a negative offset and overhangs equally at both ends.
  const Rect drawn(frame.x(), frame.y() + (frame.height() - size.height) / 2, frame.width(),
                   size.height);
  title.drawInRect(context, drawn);
  return drawn;
}

void ButtonCell::drawImage(const Image& image, const Rect& frame, View&, GraphicsContext& context) {
  const bool dim = !isEnabled() && imageDims_;
  context.drawImage(image, frame, dim ? 0.5 : 1.0);
}

void ButtonCell::drawBezelWithFrame(const Rect& frame, View&, GraphicsContext& context) {
  // A stroke straddles its path, so the half-point inset leaves room for the outer half of a
  // one-point line.
  const Rect r = frame.insetBy(0.5, 0.5);
  // Half the height caps the radius on low buttons: a frame 9 points high leaves 8 after the
  // inset, so the radius is 4 instead of 6.
  const CGFloat radius =
      bezelStyle_ == BezelStyle::rounded ? std::min<CGFloat>(6, r.height() / 2) : 0;
  const BezierPath path = BezierPath::roundedRect(r, radius, radius);
  // A pressed momentaryChange button stays white because its press is shown by the alternate
  // image.
  context.setFillColor(isHighlighted() && buttonType_ != ButtonType::momentaryChange
                           ? Color{0.82, 0.82, 0.82, 1}
                           : Color::whiteColor());
  context.fill(path);
  context.setStrokeColor({0.70, 0.70, 0.70, 1});
  context.stroke(path);
}

Rect ButtonCell::imageRectForBounds(const Rect& bounds) const {
  const auto image = currentImage();
  if (!image) return Rect();
  Size s = image->size();
  // Scales the image down to fit but never up, keeping its proportions: 32 by 32 in bounds of 100
  // by 20 gives a factor of 0.625 and a 20 by 20 image. The checks for zero sizes avoid a division
  // by zero.
  const CGFloat fit = std::min({1.0, s.width > 0 ? bounds.width() / s.width : 1.0,
                                s.height > 0 ? bounds.height() / s.height : 1.0});
  s = {s.width * fit, s.height * fit};
  const CGFloat y = bounds.y() + (bounds.height() - s.height) / 2;
  switch (imagePosition_) {
    case ImagePosition::imageLeft:
      return Rect(bounds.x() + kTitlePadding, y, s.width, s.height);
    case ImagePosition::imageRight:
      return Rect(bounds.maxX() - kTitlePadding - s.width, y, s.width, s.height);
    default:
      return Rect(bounds.x() + (bounds.width() - s.width) / 2, y, s.width, s.height);
  }
}

Rect ButtonCell::titleRectForBounds(const Rect& bounds) const {
  Rect r = bordered_ ? bounds.insetBy(kTitlePadding, 0) : bounds;
  const auto image = currentImage();
  if (image && imagePosition_ == ImagePosition::imageLeft) {
    // With a border, bounds 100 wide from x 0 and a 16-point image, the image ends at 22, used is
    // 22 + 4 - 6 = 20, and the title runs from 26 to 94. The width stops at 0 when the image takes
    // all the room.
    const CGFloat used = imageRectForBounds(bounds).maxX() + kImageGap - r.x();
    r = Rect(r.x() + used, r.y(), std::max(0.0, r.width() - used), r.height());
  } else if (image && imagePosition_ == ImagePosition::imageRight) {
    const CGFloat used = r.maxX() - imageRectForBounds(bounds).minX() + kImageGap;
    r.size.width = std::max(0.0, r.width() - used);
  }
  return r;
}

Size ButtonCell::cellSize() const {
  Size title = imagePosition_ == ImagePosition::imageOnly ? Size{} : attributedTitle().size();
  Size image = image_ ? image_->size() : Size{};
  const CGFloat padding = bordered_ ? 2 * kTitlePadding : 0;
  // Side by side the widths add up: a title of 40 and an image of 16 in a bordered cell need 40 +
  // 16 + 4 + 12 = 72. In other positions the wider of the two counts.
  if (imagePosition_ == ImagePosition::imageLeft || imagePosition_ == ImagePosition::imageRight)
    return {title.width + image.width + kImageGap + padding, std::max(title.height, image.height)};
  return {std::max(title.width, image.width) + padding, std::max(title.height, image.height)};
}

}  // namespace kit
