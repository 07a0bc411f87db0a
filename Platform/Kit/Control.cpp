/*
 * Connects a view to the cell that draws it and to the action it sends. The cell points back at
 * the control without owning it, so the pointer is set and cleared here whenever cells change
 * hands.
 */
#include "Platform/Kit/Control.h"

namespace kit {

Control::Control(const Rect& frame, std::shared_ptr<Cell> cell)
    : View(frame), cell_(std::move(cell)) {
  cell_->setControlView(this);
}

void Control::setCell(std::shared_ptr<Cell> cell) {
  if (!cell || cell == cell_) return;
  cell->setFont(cell_->font());
  // Plain text is copied as plain text, because attributedStringValue() would fix the old cell's
  // font and colour into it.
  if (cell_->hasAttributedStringValue())
    cell->setAttributedStringValue(cell_->attributedStringValue());
  else
    cell->setStringValue(cell_->stringValue());
  cell->setAlignment(cell_->alignment());
  cell->setLineBreakMode(cell_->lineBreakMode());
  cell->setEnabled(cell_->isEnabled());
  // Others may still share the old cell, so it must no longer point at this control.
  cell_->setControlView(nullptr);
  cell_ = std::move(cell);
  cell_->setControlView(this);
  setNeedsDisplay(true);
}

void Control::setEnabled(bool enabled) {
  const bool changed = enabled != cell_->isEnabled();
  cell_->setEnabled(enabled);
  if (changed) accessibilityPostNotification(*this, AccessibilityNotification::stateChanged);
}

bool Control::sendAction() {
  if (!action_) return false;
  // Holds the control until the action returns, even if the action drops the last other reference.
  // The control must itself be owned by a shared_ptr.
  auto keep = shared_from_this();
  auto action = action_;  // the action may replace itself
  action(*this);
  return true;
}

void Control::sizeToFit() {
  setFrameSize(cell_->cellSize());
}

void Control::draw(const Rect&, GraphicsContext& context) {
  cell_->drawWithFrame(bounds(), *this, context);
}

}  // namespace kit
