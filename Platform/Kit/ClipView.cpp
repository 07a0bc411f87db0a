/*
 * Scrolls a document view by moving this view's bounds origin. The scroll position is kept as
 * distances from the document's top and left edges, and reflect() limits them and turns them into
 * an origin. Scrolling, resizing and a change of the document's frame all end there, which keeps
 * the top edge in place.
 */
#include "Platform/Kit/ClipView.h"

#include <algorithm>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/TextView.h"

namespace kit {

ClipView::ClipView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
}

void ClipView::setDocumentView(std::shared_ptr<View> view) {
  if (document_) document_->removeFromSuperview();
  document_ = std::move(view);
  fromTop_ = fromLeft_ = 0;
  if (!document_) return;
  if (dynamic_cast<TextView*>(document_.get())) {
    // Text wraps at the visible width and grows downwards.
    document_->setFrame(Rect(0, 0, bounds().width(), document_->frame().height()));
  }
  addSubview(document_);
  if (auto* text = dynamic_cast<TextView*>(document_.get())) text->sizeToFit();
  reflect();
}

Rect ClipView::documentVisibleRect() const {
  if (!document_) return bounds();
  return document_->convertRectFromView(bounds(), this).intersection(document_->bounds());
}

void ClipView::scrollToPoint(Point origin) {
  if (!document_) return;
  const Rect d = document_->frame();
  // The inverse of the sum in reflect(): for a document 500 high at y 0 and a clip view 100 high,
  // origin y 400 gives 0, the top, and origin y 0 gives 400, the bottom.
  fromTop_ = d.maxY() - bounds().height() - origin.y;
  fromLeft_ = origin.x - d.x();
  reflect();
}

void ClipView::scrollBy(CGFloat dx, CGFloat dy) {
  fromTop_ -= dy;
  fromLeft_ += dx;
  reflect();
}

void ClipView::reflect() {
  if (!document_) return;
  const Rect d = document_->frame();
  const Size c = bounds().size;
  // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow. A
  // document 60 high in a clip view 100 high therefore stays at offset 0, and the origin becomes
  // 60 - 0 - 100 = -40, with the document at the top.
  fromTop_ = std::clamp<CGFloat>(fromTop_, 0, std::max<CGFloat>(0, d.height() - c.height));
  fromLeft_ = std::clamp<CGFloat>(fromLeft_, 0, std::max<CGFloat>(0, d.width() - c.width));
  setBoundsOrigin({d.x() + fromLeft_, d.maxY() - fromTop_ - c.height});
}

void ClipView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  // The cast yields null when there is no document. Text is fitted again at the new width before
  // reflect(), which needs the resulting height for its limits.
  if (auto* text = dynamic_cast<TextView*>(document_.get())) {
    text->setFrameSize({frame.width(), text->frame().height()});
    text->sizeToFit();
  }
  reflect();
}

void ClipView::subviewFrameDidChange(View& subview) {
  if (&subview == document_.get()) reflect();
}

void ClipView::setBackgroundColor(std::optional<Color> color) {
  background_ = color;
  setNeedsDisplay(true);
}

void ClipView::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void ClipView::draw(const Rect&, GraphicsContext& context) {
  if (!drawsBackground_ || !background_) return;
  context.setFillColor(*background_);
  context.fillRect(bounds());
}

}  // namespace kit
