// Layers: the tree of rectangles a layer-backed view is composed from. A layer paints its
// background (rounded by its corner radius), then its own content (the backing view's drawing,
// or a subclass's), then its sublayers, then its border; masksToBounds clips content and
// sublayers to the rounded bounds. Opacity, a shadow and a blur of what lies behind apply to
// the composed layer.
//
// Geometry is bottom-up in the superlayer's coordinates: frame = position - anchorPoint x
// bounds size. A view's backing layer follows its view's frame. Layers are shared
// (std::shared_ptr); a layer owns its sublayers. Changing a property redraws the window the
// layer is in. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Animation.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

namespace kit {

class Filter;
class GraphicsContext;
class View;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  virtual ~Layer();

  // Geometry.
  Rect frame() const;
  void setFrame(const Rect& frame);
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point position() const { return position_; }
  void setPosition(Point position);
  // In units of the bounds: (0, 0) the bottom left, (0.5, 0.5) the centre (the default).
  Point anchorPoint() const { return anchor_; }
  void setAnchorPoint(Point anchor);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);

  // Appearance. An absent colour paints nothing.
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color);
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width);
  // Default opaque black, as the platform's layers have; a border needs a width to show.
  const std::optional<Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<Color> color);
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius);
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);

  // The shadow of the composed layer: shown when opacity > 0 and a colour is set.
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color);
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  // Bottom-up: (0, -3), the default, falls 3 points below.
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat radius);
  // The shadow's shape in the layer's bounds coordinates; absent (the default): the shape of the
  // composed layer. With a path the layer need not be composed apart to cast its shadow.
  const std::optional<BezierPath>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<BezierPath> path);

  // Blurs whatever is drawn behind the layer, inside its rounded bounds, by a Gaussian of this
  // radius (0: none).
  // The blur is computed once and kept; only a change of the pixels behind the layer computes
  // it again.
  CGFloat backgroundBlurRadius() const { return backgroundBlur_; }
  void setBackgroundBlurRadius(CGFloat radius);
  // Filters applied to what lies behind the layer: a "CIGaussianBlur" filter sets the blur
  // above to its "inputRadius" (the last such filter counts); setting them again applies the
  // filters' current inputs.
  const std::vector<std::shared_ptr<Filter>>& backgroundFilters() const { return filters_; }
  void setBackgroundFilters(std::vector<std::shared_ptr<Filter>> filters);

  // Tree.
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
  void removeFromSuperlayer();

  // Asks the window to draw again.
  void setNeedsDisplay();

  // Animations.
  void addAnimation(std::shared_ptr<PositionAnimation> animation, const std::string& key);
  std::shared_ptr<PositionAnimation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  // Moves to position (the new model value) with an animation from where the layer is drawn
  // now, under the key "position".
  void animatePosition(Point to, double durationSeconds, PositionAnimation::Completion done = {});
  // Where the layer is drawn now: its animated position while an animation runs.
  Point presentationPosition() const;
  Rect presentationFrame() const;

  // Content of the layer itself, drawn above the background in bounds coordinates. The base
  // layer draws nothing.
  virtual void drawInContext(GraphicsContext& context);

  // The view this layer backs, if any (set by the view).
  View* hostView() const { return host_; }
  void setHostView(View* view) { host_ = view; }

  // Advances the running animations to now (Kit's animation clock calls it); completes those
  // that reached their end and answers whether any still runs.
  bool stepAnimations(double now);

 private:
  struct Running {
    std::shared_ptr<PositionAnimation> animation;
    double start;
  };
  void finishLater(std::shared_ptr<PositionAnimation> animation);

  Rect bounds_;
  Point position_;
  Point anchor_{0.5, 0.5};
  bool hidden_ = false;
  std::optional<Color> background_;
  CGFloat borderWidth_ = 0;
  std::optional<Color> borderColor_ = Color::blackColor();
  CGFloat cornerRadius_ = 0;
  float opacity_ = 1;
  bool masksToBounds_ = false;
  std::optional<Color> shadowColor_ = Color::blackColor();
  float shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
  CGFloat backgroundBlur_ = 0;
  std::optional<BezierPath> shadowPath_;
  std::vector<std::shared_ptr<Filter>> filters_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  Layer* superlayer_ = nullptr;
  View* host_ = nullptr;
  std::map<std::string, Running> animations_;
};

}  // namespace kit
