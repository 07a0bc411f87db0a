/*
 * Stores an area's settings and starts it as inside only when assumeInside is set.
 */
#include "Platform/Kit/TrackingArea.h"

namespace kit {

TrackingArea::TrackingArea(const Rect& rect, std::uint32_t options, std::weak_ptr<Responder> owner)
    : rect_(rect),
      options_(options),
      owner_(std::move(owner)),
      inside_((options & TrackingOption::assumeInside) != 0) {}

}  // namespace kit
