// NPToolTipContentView: the frame view of a tooltip window. It holds the bubble's settings,
// converts between the window frame and the content rectangle, paints the bubble (a rounded
// outline along the content rectangle with a triangular arrow on one side, round joins, an
// optional border, a fill with a soft shadow) and closes its window when the pointer leaves it.
// The content (a text view or a caller's view) is a subview drawn on top of the bubble.
//
// Its setters only store; NPToolTipWindow's setters store and lay the window out again. The
// geometry is NPToolTipGeometry's. Main thread only.
#pragma once

#include <memory>

#include "Core/View/ToolTip/NPToolTipGeometry.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/View.h"

namespace kit {
class TrackingArea;
}

class NPToolTipContentView : public kit::View {
 public:
  // Tracking for the exit: entered and exited, always active.
  static constexpr std::uint32_t kTrackingOptions = 129;

  explicit NPToolTipContentView(const kit::Rect& frame = {});

  unsigned long toolTipPosition() const { return m_.toolTipPosition; }
  void setToolTipPosition(unsigned long p) { m_.toolTipPosition = p; }
  double arrowOffset() const { return m_.arrowOffset; }
  void setArrowOffset(double v) { m_.arrowOffset = v; }
  double arrowHeight() const { return m_.arrowHeight; }
  void setArrowHeight(double v) { m_.arrowHeight = v; }
  double arrowWidth() const { return m_.arrowWidth; }
  void setArrowWidth(double v) { m_.arrowWidth = v; }
  double borderWidth() const { return m_.borderWidth; }
  void setBorderWidth(double v) { m_.borderWidth = v; }
  double cornerRadius() const { return m_.cornerRadius; }
  void setCornerRadius(double v) { m_.cornerRadius = v; }
  double viewMargin() const { return m_.viewMargin; }
  void setViewMargin(double v) { m_.viewMargin = v; }
  double offset() const { return m_.offset; }
  void setOffset(double v) { m_.offset = v; }
  const kit::Color& borderColor() const { return borderColor_; }
  void setBorderColor(const kit::Color& c) { borderColor_ = c; }
  const kit::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const kit::Color& c) { backgroundColor_ = c; }
  double shadowBlurRadius() const { return shadowBlurRadius_; }
  void setShadowBlurRadius(double v) { shadowBlurRadius_ = v; }
  kit::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(kit::Size v) { shadowOffset_ = v; }
  const kit::Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const kit::Color& c) { shadowColor_ = c; }
  const NPToolTipMetrics& metrics() const { return m_; }

  kit::Rect frameRectForContentRect(const kit::Rect& content) const;
  kit::Rect contentRectForFrameRect(const kit::Rect& frame) const;
  // The arrow tip in the view's bounds, and for any window frame.
  kit::Point anchorPoint() const;
  kit::Point anchorPointForRect(const kit::Rect& frame) const;
  // The outline for a content rectangle (and, while drawing, paints it).
  kit::BezierPath ToolTipFramePathForContentRect(const kit::Rect& content) const;
  // Adds the arrow from the path's current point along the direction of travel.
  void appendArrowToPath(kit::BezierPath& path) const;

  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;
  void updateTrackingAreas() override;
  void mouseExited(const kit::Event& event) override;

 private:
  void paint(const kit::BezierPath& path, kit::GraphicsContext& context) const;

  NPToolTipMetrics m_;
  kit::Color borderColor_ = kit::Color::clearColor();
  kit::Color backgroundColor_{224 / 255.0, 223 / 255.0, 223 / 255.0, 1};
  double shadowBlurRadius_ = 4;
  kit::Size shadowOffset_{0, -2};
  kit::Color shadowColor_{197 / 255.0, 194 / 255.0, 194 / 255.0, 1};
  std::shared_ptr<kit::TrackingArea> trackingArea_;
};
