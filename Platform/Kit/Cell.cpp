/*
 * Holds a control's text and display state and draws the text. The text is either plain, given the
 * cell's font, colour and alignment each time it is read, or attributed, which takes precedence
 * while set. The setters here end in or pass through changed(), which asks the control view to
 * redraw.
 */
#include "Platform/Kit/Cell.h"

#include "Platform/Kit/View.h"

namespace kit {

Cell::Cell() : font_(Font::systemFontOfSize(13)) {}

void Cell::setFont(std::shared_ptr<Font> font) {
  font_ = font ? std::move(font) : Font::systemFontOfSize(13);
  changed();
}

std::string Cell::stringValue() const {
  return attributed_ ? attributed_->string() : text_;
}

void Cell::setStringValue(std::string text) {
  // Worked out before text is moved from. Replacing attributed text counts as a change even when
  // the characters are equal, since the look may differ.
  const bool same = !attributed_ && text == text_;
  text_ = std::move(text);
  attributed_.reset();
  changed();
  if (!same && controlView_)
    accessibilityPostNotification(*controlView_, AccessibilityNotification::titleChanged);
}

AttributedString Cell::attributedStringValue() const {
  // Attributed text is returned as it was set, so the cell's font, alignment and line break mode
  // do not affect it.
  if (attributed_) return *attributed_;
  TextAttributes a;
  a.font = font_;
  a.foregroundColor = textColorForDrawing();
  a.paragraphStyle = ParagraphStyle{alignment_, 0, lineBreakMode_};
  return AttributedString(text_, a);
}

void Cell::setAttributedStringValue(AttributedString text) {
  attributed_ = std::move(text);
  changed();
  if (controlView_)
    accessibilityPostNotification(*controlView_, AccessibilityNotification::titleChanged);
}

void Cell::setAlignment(TextAlignment a) {
  alignment_ = a;
  changed();
}

void Cell::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  changed();
}

void Cell::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void Cell::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  changed();
}

void Cell::drawWithFrame(const Rect& frame, View& view, GraphicsContext& context) {
  drawInteriorWithFrame(frame, view, context);
}

void Cell::drawInteriorWithFrame(const Rect& frame, View&, GraphicsContext& context) {
  attributedStringValue().drawInRect(context, titleRectForBounds(frame));
}

Size Cell::cellSize() const {
  return attributedStringValue().size();
}

void Cell::changed() {
  // A cell not yet attached to a control has nothing to redraw.
  if (controlView_) controlView_->setNeedsDisplay(true);
}

}  // namespace kit
