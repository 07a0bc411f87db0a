// Repeating timers for the flow's animation, supplied by whoever runs the main loop: the window
// binds them to its event loop's timers, tests drive them by hand.
//
// A timer calls its tick on the main thread every interval until it is invalidated or
// destroyed; after invalidate() returns, no further tick runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class NPIRepeatingTimer {
 public:
  virtual ~NPIRepeatingTimer() = default;
  virtual void invalidate() = 0;
};

class NPITimerScheduler {
 public:
  using Interval = std::chrono::duration<double>;  // seconds

  virtual ~NPITimerScheduler() = default;
  // Schedules a repeating timer in the main loop; the first tick comes one interval from now.
  virtual std::unique_ptr<NPIRepeatingTimer> scheduleRepeatingTimer(Interval interval,
                                                                    std::function<void()> tick) = 0;
};
