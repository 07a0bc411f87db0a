/*
 * Covers its area with a layer that blurs what lies behind it, and reports a click to the
 * delegate. Changes to the blur settings rebuild the filter through resetFilters(), and the
 * pressed_ flag links mouseDown() to mouseUp().
 */
#include "Core/View/NPMaskView.h"

#include "Platform/Kit/Event.h"
#include "Platform/Kit/Filter.h"
#include "Platform/Kit/Layer.h"

NPMaskView::NPMaskView(const kit::Rect& frame) : View(frame) {
  setWantsLayer(true);
  setUp();
}

NPMaskView::NPMaskView(const NPCoder& coder) : View(coder.frame) {
  setUp();
}

void NPMaskView::setUp() {
  setLayer(std::make_shared<kit::Layer>());
  // The radius must be in place before resetFilters() reads it.
  blurRadius_ = kDefaultBlurRadius;
  saturationFactor_ = kDefaultSaturationFactor;
  layer()->setMasksToBounds(true);
  resetFilters();
}

void NPMaskView::resetFilters() {
  blurFilter_ = kit::Filter::filterWithName("CIGaussianBlur");
  blurFilter_->setDefaults();
  blurFilter_->setValue("inputRadius", blurRadius_);
  layer()->setBackgroundFilters({blurFilter_});
  layer()->setNeedsDisplay();
}

void NPMaskView::setBlurRadius(float radius) {
  blurRadius_ = radius;
  resetFilters();
}

void NPMaskView::setSaturationFactor(float factor) {
  saturationFactor_ = factor;
  resetFilters();
}

void NPMaskView::setTintColor(std::optional<kit::Color> color) {
  tintColor_ = color;
  if (color) layer()->setBackgroundColor(color);
  layer()->setNeedsDisplay();
}

void NPMaskView::mouseDown(const kit::Event&) {
  pressed_ = true;
}

// A drag leaves pressed_ set, so a press that wanders out and returns before the release still
// counts as a click.
void NPMaskView::mouseDragged(const kit::Event&) {}

void NPMaskView::mouseUp(const kit::Event& event) {
  if (!pressed_) return;
  // Cleared before the position test, so a release outside the view also ends the press.
  pressed_ = false;
  // The event carries window coordinates, which must become the view's own before they are
  // compared with bounds().
  const kit::Point p = convertPointFromView(event.locationInWindow(), nullptr);
  if (!bounds().contains(p)) return;
  if (auto d = delegate()) d->maskViewDidClick(*this);
}
