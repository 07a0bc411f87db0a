// Text fields: a control that shows a line (or, with a wrapping line-break mode, a block) of
// text through a TextFieldCell. Kit's text fields are labels: they show text and take no
// focus and no typing. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Kit/Control.h"
#include "Platform/Kit/TextFieldCell.h"

namespace kit {

class TextField : public Control {
 public:
  explicit TextField(const Rect& frame = {});
  // A label sized to its text.
  static std::shared_ptr<TextField> labelWithString(std::string text);

  TextFieldCell& textFieldCell() const { return static_cast<TextFieldCell&>(cell()); }
  // Only TextFieldCell and its subclasses are accepted; the text colour and background carry
  // over as well.
  void setCell(std::shared_ptr<TextFieldCell> cell);

  const Color& textColor() const { return textFieldCell().textColor(); }
  void setTextColor(const Color& c) { textFieldCell().setTextColor(c); }
  const std::optional<Color>& backgroundColor() const { return textFieldCell().backgroundColor(); }
  void setBackgroundColor(std::optional<Color> c) { textFieldCell().setBackgroundColor(c); }
  bool drawsBackground() const { return textFieldCell().drawsBackground(); }
  void setDrawsBackground(bool d) { textFieldCell().setDrawsBackground(d); }
  bool isBordered() const { return textFieldCell().isBordered(); }
  void setBordered(bool b) { textFieldCell().setBordered(b); }

 protected:
  AccessibilityRole defaultAccessibilityRole() const override {
    return AccessibilityRole::staticText;
  }
  std::string defaultAccessibilityLabel() const override { return stringValue(); }
};

}  // namespace kit
