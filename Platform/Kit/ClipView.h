// The clip view of a scroll view: shows the part of its document view that its bounds cover,
// and scrolls by moving its bounds' origin. The document's top edge stays where it was in view
// when the document or the clip view changes size (a document shorter than the clip view sits
// at its top), so text reads from the top although Kit's views are bottom-up.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/View.h"

namespace kit {

class ClipView : public View {
 public:
  explicit ClipView(const Rect& frame = {});

  const std::shared_ptr<View>& documentView() const { return document_; }
  void setDocumentView(std::shared_ptr<View> view);
  // The visible part of the document, in the document's coordinates.
  Rect documentVisibleRect() const;
  // Scrolls so that the bounds' origin is at origin, kept inside the document.
  void scrollToPoint(Point origin);
  // Scrolls by a distance in points (positive dy shows content further up).
  void scrollBy(CGFloat dx, CGFloat dy);

  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);

  void setFrame(const Rect& frame) override;
  void draw(const Rect& dirtyRect, GraphicsContext& context) override;

 protected:
  void subviewFrameDidChange(View& subview) override;

 private:
  // Puts the bounds where the scroll offsets say, within the document.
  void reflect();

  std::shared_ptr<View> document_;
  CGFloat fromTop_ = 0;   // distance from the document's top edge to the visible top edge
  CGFloat fromLeft_ = 0;  // distance from the document's left edge to the visible left edge
  std::optional<Color> background_ = Color::whiteColor();
  bool drawsBackground_ = true;
};

}  // namespace kit
