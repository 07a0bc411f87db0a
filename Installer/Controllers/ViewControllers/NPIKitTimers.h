// The flow's repeating timers on the window's run loop. They fire in the default mode and in
// the modal-panel mode too, so the checking indicator keeps turning while a popup is open.
#pragma once

#include "Installer/Controllers/Flow/NPITimer.h"

class NPIKitTimerScheduler : public NPITimerScheduler {
 public:
  std::unique_ptr<NPIRepeatingTimer> scheduleRepeatingTimer(Interval interval,
                                                            std::function<void()> tick) override;
};
