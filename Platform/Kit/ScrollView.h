// Scroll views: a border, a clip view showing part of a document view, and an overlay
// scroller that shows where the visible part lies when the document is taller than the view.
// The scroll wheel scrolls; nothing here takes the keyboard focus. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Kit/ClipView.h"
#include "Platform/Kit/View.h"

namespace kit {

enum class BorderType : int { noBorder = 0, lineBorder = 1, bezelBorder = 2, grooveBorder = 3 };

class ScrollView : public View {
 public:
  explicit ScrollView(const Rect& frame = {});

  const std::shared_ptr<ClipView>& contentView() const { return clip_; }
  const std::shared_ptr<View>& documentView() const { return clip_->documentView(); }
  void setDocumentView(std::shared_ptr<View> view);
  Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }
  Size contentSize() const { return clip_->frame().size; }

  BorderType borderType() const { return border_; }
  void setBorderType(BorderType type);
  bool hasVerticalScroller() const { return vertical_; }
  void setHasVerticalScroller(bool has);
  bool hasHorizontalScroller() const { return horizontal_; }
  void setHasHorizontalScroller(bool has) { horizontal_ = has; }
  std::optional<Color> backgroundColor() const { return clip_->backgroundColor(); }
  void setBackgroundColor(std::optional<Color> color) { clip_->setBackgroundColor(color); }
  bool drawsBackground() const { return clip_->drawsBackground(); }
  void setDrawsBackground(bool draws) { clip_->setDrawsBackground(draws); }
  // Points scrolled per line of a wheel that reports lines.
  CGFloat lineScroll() const { return lineScroll_; }
  void setLineScroll(CGFloat points) { lineScroll_ = points; }

  void setFrame(const Rect& frame) override;
  void draw(const Rect& dirtyRect, GraphicsContext& context) override;
  void scrollWheel(const Event& event) override;

 private:
  void tile();

  std::shared_ptr<ClipView> clip_;
  std::shared_ptr<View> scroller_;
  BorderType border_ = BorderType::noBorder;
  bool vertical_ = false;
  bool horizontal_ = false;
  CGFloat lineScroll_ = 16;
};

}  // namespace kit
