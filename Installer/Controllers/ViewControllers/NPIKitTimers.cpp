#include "Installer/Controllers/ViewControllers/NPIKitTimers.h"

#include "Platform/Kit/Timer.h"

namespace {

class KitRepeatingTimer : public NPIRepeatingTimer {
 public:
  explicit KitRepeatingTimer(std::shared_ptr<kit::Timer> timer) : timer_(std::move(timer)) {}
  ~KitRepeatingTimer() override { invalidate(); }
  void invalidate() override { timer_->invalidate(); }

 private:
  std::shared_ptr<kit::Timer> timer_;
};

}  // namespace

std::unique_ptr<NPIRepeatingTimer> NPIKitTimerScheduler::scheduleRepeatingTimer(
    Interval interval, std::function<void()> tick) {
  auto timer =
      kit::Timer::timer(interval.count(), true, [tick = std::move(tick)](kit::Timer&) { tick(); });
  timer->addToRunLoop(kit::RunLoopMode::defaultMode);
  timer->addToRunLoop(kit::RunLoopMode::modalPanel);
  return std::make_unique<KitRepeatingTimer>(std::move(timer));
}
