/*
 * Creates text fields around a TextFieldCell and replaces that cell while keeping its look. The
 * unchecked cast in textFieldCell() relies on the cell always being of that type.
 */
#include "Platform/Kit/TextField.h"

namespace kit {

TextField::TextField(const Rect& frame) : Control(frame, std::make_shared<TextFieldCell>()) {}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto field = std::make_shared<TextField>();
  field->setStringValue(std::move(text));
  field->sizeToFit();
  return field;
}

void TextField::setCell(std::shared_ptr<TextFieldCell> cell) {
  if (!cell) return;
  // Copied before the swap, while the getters still read the old cell.
  cell->setTextColor(textColor());
  cell->setBackgroundColor(backgroundColor());
  cell->setDrawsBackground(drawsBackground());
  cell->setBordered(isBordered());
  Control::setCell(std::move(cell));
}

}  // namespace kit
