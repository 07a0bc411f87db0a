// NPDotButton: a pagination dot. It shows "pagination_dot_active" while it is the current page
// (actived), "pagination_dot_hover" while the pointer is over it, "pagination_dot_inactive"
// otherwise, and a red round ring while it has the keyboard focus. Clicks are the toolkit
// button's own (press, release inside, action). Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Core/View/NPCoder.h"
#include "Platform/Kit/Button.h"

namespace kit {
class Image;
class Layer;
class TrackingArea;
}  // namespace kit

class NPDotButton : public kit::Button {
 public:
  using ImagePtr = std::shared_ptr<kit::Image>;

  explicit NPDotButton(const kit::Rect& frame = {});
  explicit NPDotButton(const NPCoder& coder);
  ~NPDotButton() override;
  void awakeFromNib() {}

  bool actived() const { return actived_; }
  void setActived(bool actived);
  bool isMouseInside() const { return mouseInside_; }
  bool isFocused() const { return focused_; }

  const ImagePtr& activeImage() const { return activeImage_; }
  void setActiveImage(ImagePtr image);
  const ImagePtr& inactiveImage() const { return inactiveImage_; }
  void setInactiveImage(ImagePtr image);
  const ImagePtr& hoverImage() const { return hoverImage_; }
  void setHoverImage(ImagePtr image);
  // Kept for callers; the dot draws its ring with its layer's border.
  const std::shared_ptr<kit::Layer>& focusRing() const { return focusRing_; }
  void setFocusRing(std::shared_ptr<kit::Layer> ring) { focusRing_ = std::move(ring); }
  const std::optional<kit::Color>& focusRingColor() const { return focusRingColor_; }
  void setFocusRingColor(std::optional<kit::Color> color) { focusRingColor_ = color; }

  void updateTrackingAreas() override;
  void mouseEntered(const kit::Event& event) override;
  void mouseExited(const kit::Event& event) override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;

 private:
  void setUp();
  void refresh();

  std::shared_ptr<kit::TrackingArea> trackingArea_;
  bool mouseInside_ = false;
  bool focused_ = false;
  bool actived_ = false;
  ImagePtr activeImage_;
  ImagePtr inactiveImage_;
  ImagePtr hoverImage_;
  std::shared_ptr<kit::Layer> focusRing_;
  std::optional<kit::Color> focusRingColor_;
};
