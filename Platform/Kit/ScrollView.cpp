/*
 * Lays a clip view and an overlay scroller inside an optional border and turns wheel events into
 * scrolling. tile() places both children from bounds() and the border type, so whatever changes
 * either must call it. The scroller keeps no position of its own: it reads the visible rectangle
 * from its owner whenever it draws.
 */
#include "Platform/Kit/ScrollView.h"

#include <algorithm>

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/GraphicsContext.h"

namespace kit {

namespace {

constexpr CGFloat kScrollerWidth = 7;

// The overlay knob: where the visible part lies along the document's height.
class Scroller : public View {
 public:
  explicit Scroller(const ScrollView& owner) : owner_(owner) {}

  void draw(const Rect&, GraphicsContext& context) override {
    const auto& doc = owner_.documentView();
    if (!doc) return;
    const CGFloat total = doc->frame().height();
    const Rect visible = owner_.documentVisibleRect();
    // Besides hiding the knob when the document fits, this keeps the divisor below, total minus
    // visible height, above 0.5.
    if (total <= visible.height() + 0.5 || total <= 0) return;
    const Rect track = bounds().insetBy(1, 2);
    // The knob takes the visible share of the track, but at least 18 points. With 204 of 1020
    // points visible and a 200-point track it is 40 high; at visible.y() 408 it has gone 408/816,
    // half of the 160 left, so y is 82.
    const CGFloat h = std::max<CGFloat>(track.height() * visible.height() / total, 18);
    const CGFloat y = track.y() + (track.height() - h) * (visible.y() / (total - visible.height()));
    context.setFillColor({0, 0, 0, 0.35});
    const CGFloat w = track.width();
    context.fill(BezierPath::roundedRect(Rect(track.x(), y, w, h), w / 2, w / 2));
  }
  // Never hit, so the mouse reaches the content under the knob.
  View* hitTest(Point) override { return nullptr; }

 private:
  const ScrollView& owner_;
};

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  clip_ = std::make_shared<ClipView>();
  addSubview(clip_);
  scroller_ = std::make_shared<Scroller>(*this);
  scroller_->setHidden(true);
  addSubview(scroller_);
  // Last, because tile() uses both children.
  tile();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  clip_->setDocumentView(std::move(view));
  setNeedsDisplay(true);
}

void ScrollView::setBorderType(BorderType type) {
  border_ = type;
  tile();
}

void ScrollView::setHasVerticalScroller(bool has) {
  vertical_ = has;
  tile();
}

void ScrollView::setFrame(const Rect& frame) {
  // The base goes first: tile() reads the bounds it sets.
  View::setFrame(frame);
  tile();
}

void ScrollView::tile() {
  const CGFloat b = border_ == BorderType::noBorder ? 0 : 1;
  const Rect inner = bounds().insetBy(b, b);
  // A frame thinner than its borders would give a negative size; it becomes 0.
  clip_->setFrame(
      Rect(inner.x(), inner.y(), std::max(0.0, inner.width()), std::max(0.0, inner.height())));
  scroller_->setFrame(Rect(inner.maxX() - kScrollerWidth, inner.y(), kScrollerWidth,
                           std::max(0.0, inner.height())));
  scroller_->setHidden(!vertical_);
}

void ScrollView::draw(const Rect&, GraphicsContext& context) {
  if (border_ == BorderType::noBorder) return;
  BezierPath border = BezierPath::rect(bounds().insetBy(0.5, 0.5));
  context.setStrokeColor(border_ == BorderType::lineBorder ? Color::blackColor().withAlpha(0.5)
                                                           : Color{0.6, 0.6, 0.6, 1});
  context.stroke(border);
}

void ScrollView::scrollWheel(const Event& event) {
  // Precise deltas already count points; otherwise 3 lines at the default 16 scroll 48 points.
  const CGFloat unit = event.hasPreciseScrollingDeltas() ? 1 : lineScroll_;
  clip_->scrollBy(horizontal_ ? -event.scrollingDeltaX() * unit : 0,
                  event.scrollingDeltaY() * unit);
  scroller_->setNeedsDisplay(true);
}

}  // namespace kit
