// NPToolTipWindow: the borderless, transparent window a tooltip bubble is shown in, attached as
// a child window of the window it explains. Its platform content view is the frame view (an
// NPToolTipContentView, which draws the bubble); the tooltip's own content (a text view or a
// caller's view) sits inside it on the content rectangle.
//
// The geometry setters lay the window out again so that its edge on the arrow side stays where
// it is (offset, arrow height, margin, border width) or, for a new position, so that the arrow
// tip keeps its place on the screen. The window is made hidden, draws its own shadow, and may
// be shown again after it was closed. Make it with std::make_shared; main thread only.
#pragma once

#include <memory>

#include "Core/View/ToolTip/NPToolTipContentView.h"
#include "Platform/Kit/Window.h"

class NPToolTipWindow : public kit::Window {
 public:
  // The style is always borderless, whatever is passed.
  explicit NPToolTipWindow(const kit::Rect& contentRect, unsigned styleMask = 0);

  // The frame view.
  std::shared_ptr<NPToolTipContentView> toolTipContentView() const { return frameView_; }
  // The tooltip's content, placed on the content rectangle (the window takes its size from it).
  void setToolTipContentView(std::shared_ptr<kit::View> view);
  void setContentView(std::shared_ptr<kit::View> view) override;
  const std::shared_ptr<kit::View>& toolTipContent() const { return content_; }
  void setContentSize(kit::Size size) override;

  kit::Rect contentRectForFrameRect(const kit::Rect& frame) const;
  kit::Rect frameRectForContentRect(const kit::Rect& content) const;

  unsigned long toolTipPosition() const { return frameView_->toolTipPosition(); }
  void setToolTipPosition(unsigned long position);
  // Stored only: the next layout or drawing uses it.
  void setArrowOffset(double offset) { frameView_->setArrowOffset(offset); }
  void setOffset(double offset);
  void setArrowHeight(double height);
  void setViewMargin(double margin);
  void setBorderWidth(double width);

  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return false; }

 private:
  void applyLayout(const NPToolTipLayout& layout);

  std::shared_ptr<NPToolTipContentView> frameView_;
  std::shared_ptr<kit::View> content_;
};
