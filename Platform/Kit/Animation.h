// Animations of a layer's position: the layer is drawn moving from one position to another,
// linearly over a duration, while its model position (Layer::position) stays what it was set
// to. There are no implicit animations: changing a layer property never animates by itself.
//
// The completion runs on the main thread once per addition to a layer: with true when the
// animation ran to its end, with false when it was removed or replaced before (that call is
// queued, so it never runs inside the removing call). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Kit/Geometry.h"

namespace kit {

class PositionAnimation {
 public:
  using Completion = std::function<void(bool finished)>;

  PositionAnimation(Point from, Point to, double durationSeconds)
      : from_(from), to_(to), duration_(durationSeconds) {}

  Point fromValue() const { return from_; }
  void setFromValue(Point p) { from_ = p; }
  Point toValue() const { return to_; }
  void setToValue(Point p) { to_ = p; }
  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  const Completion& completion() const { return completion_; }
  void setCompletion(Completion c) { completion_ = std::move(c); }

  // The position after elapsed seconds (the end value from the duration on).
  Point valueAt(double elapsed) const;

 private:
  Point from_;
  Point to_;
  double duration_;
  Completion completion_;
};

}  // namespace kit
