/*
 * Draws and measures a text field's cell: background, then border, then the text through
 * drawInteriorWithFrame. The setters store a value and call changed().
 */
#include "Platform/Kit/TextFieldCell.h"

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/GraphicsContext.h"

namespace kit {

namespace {
constexpr CGFloat kInset = 2;
}

TextFieldCell::TextFieldCell() {
  // Clipping keeps each paragraph on one line unless a wrapping mode is set.
  setLineBreakMode(LineBreakMode::byClipping);
}

void TextFieldCell::setTextColor(const Color& c) {
  textColor_ = c;
  changed();
}

void TextFieldCell::setBackgroundColor(std::optional<Color> c) {
  background_ = c;
  changed();
}

void TextFieldCell::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  changed();
}

void TextFieldCell::setBordered(bool bordered) {
  bordered_ = bordered;
  changed();
}

void TextFieldCell::drawWithFrame(const Rect& frame, View& view, GraphicsContext& context) {
  if (drawsBackground_ && background_) {
    context.setFillColor(*background_);
    context.fillRect(frame);
  }
  if (bordered_) {
    BezierPath border = BezierPath::rect(frame.insetBy(0.5, 0.5));
    context.setStrokeColor({0.6, 0.6, 0.6, 1});
    context.stroke(border);
  }
  drawInteriorWithFrame(frame, view, context);
}

Rect TextFieldCell::drawingRectForBounds(const Rect& bounds) const {
  // Must agree with cellSize(), which adds these insets back: bordered text of 50 by 14 asks for
  // 54 by 16, and insetting that leaves 50 by 14 again.
  return bounds.insetBy(kInset, bordered_ ? 1 : 0);
}

Size TextFieldCell::cellSize() const {
  const Size text = attributedStringValue().size();
  return {text.width + 2 * kInset, text.height + (bordered_ ? 2 : 0)};
}

}  // namespace kit
