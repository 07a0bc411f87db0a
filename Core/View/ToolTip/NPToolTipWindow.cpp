/*
 * Sizes and moves a transparent tooltip window around its bubble. The frame view holds the
 * settings and converts between frame and content rectangles. The setters for the gap, arrow
 * height, margin, border and position work out a layout with the pure geometry functions, store
 * the value in the frame view and hand the layout to applyLayout.
 */
#include "Core/View/ToolTip/NPToolTipWindow.h"

NPToolTipWindow::NPToolTipWindow(const kit::Rect& contentRect, unsigned)
    : kit::Window(contentRect, kit::WindowStyleMask::borderless) {
  setBackgroundColor(kit::Color::clearColor());
  setMovableByWindowBackground(false);
  setAlphaValue(1);
  setOpaque(false);
  setHasShadow(false);  // the bubble draws its own
  // The bubble only repeats its control's description; it is read as a tooltip.
  setAccessibilityRole(kit::AccessibilityRole::toolTip);
  frameView_ = std::make_shared<NPToolTipContentView>(kit::Rect());
  // Calls the base class by name, because this class's own override puts a view inside the frame
  // view instead.
  kit::Window::setContentView(frameView_);
}

void NPToolTipWindow::setContentView(std::shared_ptr<kit::View> view) {
  setToolTipContentView(std::move(view));
}

void NPToolTipWindow::setToolTipContentView(std::shared_ptr<kit::View> view) {
  if (!view || view == content_) return;
  // The view's current size decides the window's size. The origin goes back to (0, 0), so placing
  // the window has to come afterwards.
  const kit::Rect f(kit::Point{0, 0}, frameRectForContentRect(view->frame()).size);
  setFrame(f);
  if (content_) content_->removeFromSuperview();
  content_ = std::move(view);
  // Content frames are set explicitly here and in applyLayout, so a window resize must not stretch
  // the view as well.
  content_->setAutoresizingMask(kit::AutoresizingMask::none);
  content_->setFrame(contentRectForFrameRect(f));
  frameView_->addSubview(content_);
}

void NPToolTipWindow::setContentSize(kit::Size size) {
  setFrame(kit::Rect(kit::Point{0, 0}, frameRectForContentRect(kit::Rect({0, 0}, size)).size));
}

kit::Rect NPToolTipWindow::contentRectForFrameRect(const kit::Rect& frame) const {
  return frameView_->contentRectForFrameRect(frame);
}

kit::Rect NPToolTipWindow::frameRectForContentRect(const kit::Rect& content) const {
  return frameView_->frameRectForContentRect(content);
}

void NPToolTipWindow::applyLayout(const NPToolTipLayout& layout) {
  if (content_) content_->setFrame(layout.content);
  setFrame(layout.frame);
  frameView_->setNeedsDisplay(true);
}

void NPToolTipWindow::setOffset(double offset) {
  const double delta = offset - frameView_->offset();
  if (delta == 0) return;
  // Needs the metrics from before the change, so it runs ahead of the setter. Going from 4 to 10
  // gives a delta of 6.
  const NPToolTipLayout layout =
      NPToolTipLayoutForArrowSpaceChange(frame(), frameView_->metrics(), delta);
  frameView_->setOffset(offset);
  applyLayout(layout);
}

void NPToolTipWindow::setArrowHeight(double height) {
  const double delta = height - frameView_->arrowHeight();
  if (delta == 0) return;
  const NPToolTipLayout layout =
      NPToolTipLayoutForArrowSpaceChange(frame(), frameView_->metrics(), delta);
  frameView_->setArrowHeight(height);
  applyLayout(layout);
}

void NPToolTipWindow::setViewMargin(double margin) {
  const double delta = margin - frameView_->viewMargin();
  if (delta == 0) return;
  // Stored first, unlike the offset: the inset layout expects metrics that already hold the new
  // margin.
  frameView_->setViewMargin(margin);
  applyLayout(NPToolTipLayoutForInsetChange(frame(), frameView_->metrics(), delta));
}

void NPToolTipWindow::setBorderWidth(double width) {
  const double delta = width - frameView_->borderWidth();
  if (delta == 0) return;
  frameView_->setBorderWidth(width);
  applyLayout(NPToolTipLayoutForInsetChange(frame(), frameView_->metrics(), delta));
}

void NPToolTipWindow::setToolTipPosition(unsigned long position) {
  if (position == frameView_->toolTipPosition()) return;
  // Worked out while the metrics still hold the old position, which locates the arrow tip to keep
  // in place.
  const NPToolTipLayout layout =
      NPToolTipLayoutForPositionChange(frame(), frameView_->metrics(), position);
  const bool wasVisible = isVisible();
  if (wasVisible) orderOut();
  frameView_->setToolTipPosition(position);
  applyLayout(layout);
  if (wasVisible) orderFront();
}
