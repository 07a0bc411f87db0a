/*
 * Finds a moving layer's position at a given time, linearly and held within both ends.
 */
#include "Platform/Kit/Animation.h"

#include <algorithm>

namespace kit {

Point PositionAnimation::valueAt(double elapsed) const {
  // Tested first, so a zero duration is never divided by.
  if (duration_ <= 0 || elapsed >= duration_) return to_;
  const double t = std::max(0.0, elapsed / duration_);
  return {from_.x + (to_.x - from_.x) * t, from_.y + (to_.y - from_.y) * t};
}

}  // namespace kit
