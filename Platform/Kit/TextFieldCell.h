// The cell of a text field: optional background and border, then the text, top-aligned in the
// drawing rectangle (inset 2 points left and right). Subclasses move the text by overriding
// drawingRectForBounds or drawInteriorWithFrame (a vertically centring cell, say).
#pragma once

#include <optional>

#include "Platform/Kit/Cell.h"

namespace kit {

class TextFieldCell : public Cell {
 public:
  TextFieldCell();

  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered);

  void drawWithFrame(const Rect& frame, View& view, GraphicsContext& context) override;
  Rect drawingRectForBounds(const Rect& bounds) const override;
  Size cellSize() const override;

 protected:
  Color textColorForDrawing() const override { return textColor_; }

 private:
  Color textColor_{0, 0, 0, 0.85};
  std::optional<Color> background_;
  bool drawsBackground_ = false;
  bool bordered_ = false;
};

}  // namespace kit
