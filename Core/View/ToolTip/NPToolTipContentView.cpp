/*
 * Draws a tooltip bubble and dismisses its window when the pointer leaves. Drawing turns the
 * view's bounds into the content rectangle, traces one closed outline around it with the arrow
 * spliced into the matching side, and paints border, then shadowed fill. The metrics in m_ feed
 * both the outline and the anchor point, so the drawn tip and the placed tip come from the same
 * values.
 */
#include "Core/View/ToolTip/NPToolTipContentView.h"

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/TrackingArea.h"
#include "Platform/Kit/Window.h"

using kit::Point;
using kit::Rect;

NPToolTipContentView::NPToolTipContentView(const Rect& frame) : View(frame) {}

Rect NPToolTipContentView::frameRectForContentRect(const Rect& content) const {
  return NPToolTipFrameRectForContentRect(content, m_);
}

Rect NPToolTipContentView::contentRectForFrameRect(const Rect& frame) const {
  return NPToolTipContentRectForFrameRect(frame, m_);
}

Point NPToolTipContentView::anchorPoint() const {
  return anchorPointForRect(bounds());
}

Point NPToolTipContentView::anchorPointForRect(const Rect& frame) const {
  return NPToolTipAnchorPointForRect(frame, m_);
}

void NPToolTipContentView::appendArrowToPath(kit::BezierPath& path) const {
  // The path must already stand at the start of the arrow's base. Two lines go to the tip and to
  // the far end of the base, arrowWidth further on, where the caller carries on along the same
  // side.
  const Point c = path.currentPoint();
  const double aw = m_.arrowWidth, aH = m_.arrowHeight;
  switch (NPToolTipSideOf(m_.toolTipPosition)) {
    case NPToolTipSide::right:
      path.lineTo({c.x + aH, c.y - aw / 2});
      path.lineTo({c.x, c.y - aw});
      break;
    case NPToolTipSide::top:
      path.lineTo({c.x + aw / 2, c.y + aH});
      path.lineTo({c.x + aw, c.y});
      break;
    case NPToolTipSide::left:
      path.lineTo({c.x - aH, c.y + aw / 2});
      path.lineTo({c.x, c.y + aw});
      break;
    case NPToolTipSide::bottom:
      path.lineTo({c.x - aw / 2, c.y - aH});
      path.lineTo({c.x - aw, c.y});
      break;
    case NPToolTipSide::none:
      path.lineTo(c);
      path.lineTo(c);
      break;
  }
}

kit::BezierPath NPToolTipContentView::ToolTipFramePathForContentRect(const Rect& c) const {
  const double r = m_.cornerRadius;
  const double x = c.x(), y = c.y(), w = c.width(), h = c.height();
  // Ends of the straight edges between the corners: content at (10, 10), 100 by 40, with radius 5
  // gives L 15, R 105, T 45 and B 15.
  const double L = x + r, R = x + w - r, T = y + h - r, B = y + r;
  const NPToolTipSide side = NPToolTipSideOf(m_.toolTipPosition);
  const double start = NPToolTipArrowBaseStart(c, m_);

  kit::BezierPath path;
  path.setLineJoinStyle(kit::LineJoinStyle::round);
  // The outline runs clockwise from the top left: right along the top, down, left along the
  // bottom, up. The arrow's base start must follow that direction, or the outline would double
  // back on itself.
  path.moveTo({L, y + h});
  if (side == NPToolTipSide::top) {
    path.lineTo({start, y + h});
    appendArrowToPath(path);
  }
  path.lineTo({R, y + h});
  path.appendArc({x + w, y + h}, {x + w, T}, r);
  if (side == NPToolTipSide::right) {
    path.lineTo({x + w, start});
    appendArrowToPath(path);
  }
  path.lineTo({x + w, B});
  path.appendArc({x + w, y}, {R, y}, r);
  if (side == NPToolTipSide::bottom) {
    path.lineTo({start, y});
    appendArrowToPath(path);
  }
  path.lineTo({L, y});
  path.appendArc({x, y}, {x, B}, r);
  if (side == NPToolTipSide::left) {
    path.lineTo({x, start});
    appendArrowToPath(path);
  }
  path.lineTo({x, T});
  path.appendArc({x, y + h}, {L, y + h}, r);
  path.close();
  return path;
}

void NPToolTipContentView::paint(const kit::BezierPath& outline,
                                 kit::GraphicsContext& context) const {
  context.saveGraphicsState();
  if (m_.borderWidth != 0) {
    // The stroke is centred on the outline and comes before the fill, so an opaque fill covers its
    // inner half: a width of 1 shows as half a point. It also precedes the shadow setting, so the
    // border casts none.
    kit::BezierPath stroke = outline;
    stroke.setLineWidth(m_.borderWidth);
    context.setStrokeColor(borderColor_);
    context.stroke(stroke);
  }
  context.setShadow(kit::Shadow{shadowOffset_, shadowBlurRadius_, shadowColor_});
  context.setFillColor(backgroundColor_);
  context.fill(outline);
  context.clearShadow();
  context.restoreGraphicsState();
}

void NPToolTipContentView::draw(const Rect& dirtyRect, kit::GraphicsContext& context) {
  context.saveGraphicsState();
  context.clipToRect(dirtyRect);
  View::draw(dirtyRect, context);
  paint(ToolTipFramePathForContentRect(contentRectForFrameRect(bounds())), context);
  context.restoreGraphicsState();
}

void NPToolTipContentView::updateTrackingAreas() {
  View::updateTrackingAreas();
  // The old area covers the earlier bounds; left in place, it would go on reporting exits for a
  // rectangle that no longer fits.
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_ = std::make_shared<kit::TrackingArea>(bounds(), kTrackingOptions, weak_from_this());
  addTrackingArea(trackingArea_);
}

void NPToolTipContentView::mouseExited(const kit::Event&) {
  kit::Window* w = window();
  if (!w || !w->isVisible()) return;
  // This view belongs to the window, so the window is kept alive until close returns. Closing
  // notifies the owning tooltip, which detaches it from its parent.
  auto keep = w->weak_from_this().lock();
  w->orderOut();
  w->close();
}
