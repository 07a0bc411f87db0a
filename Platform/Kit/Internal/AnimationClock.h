// The clock that drives layer animations: while any layer animates, it ticks about sixty times
// a second on the main thread, in every run-loop mode, and steps each animating layer.
#pragma once

#include <memory>

namespace kit {

class Layer;

double animationTime();  // seconds on the clock's monotonic time base
void startAnimationClock(const std::shared_ptr<Layer>& layer);

}  // namespace kit
