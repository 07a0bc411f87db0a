/*
 * Holds a layer's geometry, looks and place in the layer tree, and runs its position animations.
 * Setters store their value and call setNeedsDisplay(), which climbs to the root layer and asks
 * its host, if there is one, to draw again. A parent owns its sublayers through shared pointers
 * while they point back raw, so detaching and destruction clear the back pointer.
 * animatePosition() sets position_ to its target at once; the presentation methods tell where a
 * running animation puts the layer, until stepAnimations() retires it.
 */
#include "Platform/Kit/Layer.h"

#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Kit/Filter.h"
#include "Platform/Kit/Internal/AnimationClock.h"
#include "Platform/Kit/Internal/Renderer.h"
#include "Platform/Kit/View.h"

namespace kit {

Layer::~Layer() {
  // Sublayers may live on through other owners, so their pointer to this layer must not dangle.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  forgetLayer(this);
}

// The anchor is a fraction of the size: position (100, 50), anchor (0.5, 0.5) and bounds 40 by 20
// give the origin (80, 40).
Rect Layer::frame() const {
  return Rect(position_.x - anchor_.x * bounds_.width(), position_.y - anchor_.y * bounds_.height(),
              bounds_.width(), bounds_.height());
}

void Layer::setFrame(const Rect& f) {
  bounds_.size = f.size;
  position_ = {f.x() + anchor_.x * f.width(), f.y() + anchor_.y * f.height()};
  setNeedsDisplay();
}

void Layer::setBounds(const Rect& b) {
  bounds_ = b;
  setNeedsDisplay();
}

void Layer::setPosition(Point p) {
  position_ = p;
  setNeedsDisplay();
}

void Layer::setAnchorPoint(Point a) {
  anchor_ = a;
  setNeedsDisplay();
}

void Layer::setHidden(bool h) {
  hidden_ = h;
  setNeedsDisplay();
}

void Layer::setBackgroundColor(std::optional<Color> c) {
  background_ = c;
  setNeedsDisplay();
}

void Layer::setBorderWidth(CGFloat w) {
  borderWidth_ = w;
  setNeedsDisplay();
}

void Layer::setBorderColor(std::optional<Color> c) {
  borderColor_ = c;
  setNeedsDisplay();
}

void Layer::setCornerRadius(CGFloat r) {
  cornerRadius_ = r;
  setNeedsDisplay();
}

void Layer::setOpacity(float o) {
  opacity_ = std::clamp(o, 0.0f, 1.0f);
  setNeedsDisplay();
}

void Layer::setMasksToBounds(bool m) {
  masksToBounds_ = m;
  setNeedsDisplay();
}

void Layer::setShadowColor(std::optional<Color> c) {
  shadowColor_ = c;
  setNeedsDisplay();
}

void Layer::setShadowOpacity(float o) {
  shadowOpacity_ = std::clamp(o, 0.0f, 1.0f);
  setNeedsDisplay();
}

void Layer::setShadowOffset(Size o) {
  shadowOffset_ = o;
  setNeedsDisplay();
}

void Layer::setShadowRadius(CGFloat r) {
  shadowRadius_ = r;
  setNeedsDisplay();
}

void Layer::setShadowPath(std::optional<BezierPath> path) {
  shadowPath_ = std::move(path);
  setNeedsDisplay();
}

// The last Gaussian blur in the list sets the radius; a list without one resets it to 0, even if
// it was set directly.
void Layer::setBackgroundFilters(std::vector<std::shared_ptr<Filter>> filters) {
  filters_ = std::move(filters);
  CGFloat radius = 0;
  for (const auto& f : filters_)
    if (f && f->name() == "CIGaussianBlur") radius = f->blurRadius();
  setBackgroundBlurRadius(radius);
}

void Layer::setBackgroundBlurRadius(CGFloat r) {
  backgroundBlur_ = std::max<CGFloat>(r, 0);
  setNeedsDisplay();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  // Detaching comes before the index is capped, as the layer may already be in this list: moving a
  // to index 2 in a, b, c first leaves b, c and then gives b, c, a.
  layer->removeFromSuperlayer();
  layer->superlayer_ = this;
  sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(std::min(index, sublayers_.size())),
                    std::move(layer));
  setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  // The parent's list may hold the last reference; without this the erase would destroy the layer
  // while its method still runs.
  auto keep = shared_from_this();
  superlayer_ = nullptr;
  std::erase_if(parent->sublayers_, [this](const auto& l) { return l.get() == this; });
  parent->setNeedsDisplay();
}

void Layer::setNeedsDisplay() {
  const Layer* root = this;
  while (root->superlayer_) root = root->superlayer_;
  if (root->host_) root->host_->setNeedsDisplay(true);
}

// Completions of animations cut short get false and run later from the main queue, so they can't
// re-enter the method that removed them.
void Layer::finishLater(std::shared_ptr<PositionAnimation> animation) {
  if (!animation->completion()) return;
  dispatch::MainQueue::main().async([animation] {
    if (animation->completion()) animation->completion()(false);
  });
}

void Layer::addAnimation(std::shared_ptr<PositionAnimation> animation, const std::string& key) {
  if (!animation) return;
  if (auto it = animations_.find(key); it != animations_.end()) {
    auto replaced = it->second.animation;
    animations_.erase(it);
    finishLater(replaced);
  }
  animations_[key] = Running{animation, animationTime()};
  startAnimationClock(shared_from_this());
  setNeedsDisplay();
}

std::shared_ptr<PositionAnimation> Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second.animation;
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  auto removed = it->second.animation;
  animations_.erase(it);
  finishLater(removed);
  setNeedsDisplay();
}

void Layer::removeAllAnimations() {
  auto removed = std::move(animations_);
  animations_.clear();
  for (auto& [key, running] : removed) finishLater(running.animation);
  if (!removed.empty()) setNeedsDisplay();
}

void Layer::animatePosition(Point to, double duration, PositionAnimation::Completion done) {
  // Starts from where the layer is drawn now, read before anything changes, so a move interrupted
  // at 40 of 100 goes on from 40 without a jump.
  auto animation = std::make_shared<PositionAnimation>(presentationPosition(), to, duration);
  animation->setCompletion(std::move(done));
  position_ = to;
  addAnimation(animation, "position");
}

Point Layer::presentationPosition() const {
  if (animations_.empty()) return position_;
  const double now = animationTime();
  // One position animation at a time decides where the layer is drawn: the latest added.
  const Running* latest = nullptr;
  for (auto& [key, running] : animations_)
    if (!latest || running.start >= latest->start) latest = &running;
  return latest->animation->valueAt(now - latest->start);
}

Rect Layer::presentationFrame() const {
  const Point p = presentationPosition();
  return Rect(p.x - anchor_.x * bounds_.width(), p.y - anchor_.y * bounds_.height(),
              bounds_.width(), bounds_.height());
}

void Layer::drawInContext(GraphicsContext&) {}

bool Layer::stepAnimations(double now) {
  std::vector<std::shared_ptr<PositionAnimation>> finished;
  for (auto it = animations_.begin(); it != animations_.end();) {
    if (now - it->second.start >= it->second.animation->duration()) {
      finished.push_back(it->second.animation);
      it = animations_.erase(it);
    } else {
      ++it;
    }
  }
  // Asked for even on the step that ends the last animation, so the resting position gets drawn.
  setNeedsDisplay();
  // Completions run after the loop because they may add or remove animations or release the layer.
  // The result is read after them, so an animation they start on this layer keeps it true.
  auto keep = shared_from_this();
  for (auto& a : finished)
    if (a->completion()) a->completion()(true);
  return !animations_.empty();
}

}  // namespace kit
