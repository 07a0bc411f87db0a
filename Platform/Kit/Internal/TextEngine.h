// The text engine behind every measurement and drawing of attributed text: it lays the text
// out paragraph by paragraph into lines at a given width and answers the used size, draws the
// lines, finds the character under a point and the rectangles of a range.
//
// Geometry inside the engine is top-down from the top left of the laid-out text (the toolkit's
// natural direction for lines); callers convert at their edge. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Kit/AttributedString.h"

namespace kit {

class GraphicsContext;

class TextEngine {
 public:
  struct Options {
    // Width of the text container; 0 or less lays every paragraph out on one unbounded line.
    CGFloat width = 0;
    // Empty space at the left and right of each line inside the container.
    CGFloat lineFragmentPadding = 0;
    // Fallbacks for characters whose attributes lack them.
    TextAttributes defaults;
    // Laid over ranges that carry a link (a text view's link attributes).
    std::optional<TextAttributes> linkAttributes;
    // Ranges drawn with the selection highlight behind them.
    std::optional<Range> selection;
  };

  TextEngine(const AttributedString& text, const Options& options);
  ~TextEngine();

  // Width: the widest line plus the padding on both sides; height: all lines with their
  // spacing.
  Size usedSize() const;
  // Draws the lines with the used box's top left at rect's top left (rect is bottom-up).
  void draw(GraphicsContext& context, const Rect& rect) const;
  // The byte index of the character under a point measured top-down from the text's top left,
  // or none beside every line.
  std::optional<std::size_t> characterIndexAt(Point topDown) const;
  // The closest caret position (byte index) to a point, for selections.
  std::size_t caretIndexAt(Point topDown) const;
  // Top-down rectangles covered by a range, one per line it touches.
  std::vector<Rect> rectsForRange(Range range) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
