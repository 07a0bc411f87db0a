// Cells: the drawing and text state of a control, kept apart so that a subclass of a cell can
// change how a control draws (where its title sits, what it draws at all) without a subclass
// of the control. A cell draws into its control view's bounds through the hooks below, each of
// which a subclass may override. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/Geometry.h"

namespace kit {

class GraphicsContext;
class View;

class Cell {
 public:
  Cell();
  virtual ~Cell() = default;

  // The control the cell belongs to (set by the control; not owned).
  View* controlView() const { return controlView_; }
  void setControlView(View* view) { controlView_ = view; }

  const std::shared_ptr<Font>& font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  // The text of the cell. Setting plain text drops attributed text set before.
  std::string stringValue() const;
  void setStringValue(std::string text);
  // The text with the cell's attributes (font, text colour, alignment, line breaks), or the
  // attributed text set last.
  AttributedString attributedStringValue() const;
  void setAttributedStringValue(AttributedString text);
  bool hasAttributedStringValue() const { return attributed_.has_value(); }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  // Drawing: the whole cell (frame, bezel, then interior), and the interior (its content).
  virtual void drawWithFrame(const Rect& frame, View& view, GraphicsContext& context);
  virtual void drawInteriorWithFrame(const Rect& frame, View& view, GraphicsContext& context);
  // Where the content is drawn inside bounds, and where the title text goes.
  virtual Rect drawingRectForBounds(const Rect& bounds) const { return bounds; }
  virtual Rect titleRectForBounds(const Rect& bounds) const { return drawingRectForBounds(bounds); }
  // The size that shows the whole content without wrapping.
  virtual Size cellSize() const;

 protected:
  // Colour of plain text set with setStringValue.
  virtual Color textColorForDrawing() const { return Color::blackColor(); }
  void changed();

 private:
  View* controlView_ = nullptr;
  std::shared_ptr<Font> font_;
  std::string text_;
  std::optional<AttributedString> attributed_;
  TextAlignment alignment_ = TextAlignment::natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::byWordWrapping;
  bool enabled_ = true;
  bool highlighted_ = false;
};

}  // namespace kit
