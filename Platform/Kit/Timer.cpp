/*
 * Runs blocks from a QTimer, subject to the run loop's current mode. The QTimer reports to due(),
 * which either calls fire() or marks the firing as pending; modeDidStart() later fires the pending
 * ones. The scheduled() list owns timers from addToRunLoop() until invalidate().
 */
#include "Platform/Kit/Timer.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Kit/Application.h"

namespace kit {

struct Timer::Impl {
  QTimer qtimer;
};

namespace {
// The run loop's references to scheduled timers.
std::vector<std::shared_ptr<Timer>>& scheduled() {
  // Never freed, so the list destroys no timers during static destruction at exit.
  static auto* timers = new std::vector<std::shared_ptr<Timer>>;
  return *timers;
}
}  // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : impl_(std::make_unique<Impl>()),
      interval_(std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::move(block)) {
  Application::shared();
  impl_->qtimer.setTimerType(Qt::PreciseTimer);
  impl_->qtimer.setSingleShot(!repeats);
  // Seconds become whole milliseconds, rounded: 0.0166 gives 17.
  impl_->qtimer.setInterval(int(std::lround(interval_ * 1000)));
  QObject::connect(&impl_->qtimer, &QTimer::timeout, [this] { due(); });
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
  auto t = timer(interval, repeats, std::move(block));
  t->addToRunLoop(RunLoopMode::defaultMode);
  return t;
}

std::shared_ptr<Timer> Timer::timer(double interval, bool repeats, Block block) {
  return std::make_shared<Timer>(interval, repeats, std::move(block));
}

void Timer::setTolerance(double seconds) {
  tolerance_ = std::max(seconds, 0.0);
  impl_->qtimer.setTimerType(tolerance_ > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
}

void Timer::addToRunLoop(RunLoopMode mode) {
  if (!valid_) return;
  modes_.insert(mode);
  auto self = shared_from_this();
  auto& all = scheduled();
  if (std::find(all.begin(), all.end(), self) == all.end()) all.push_back(self);
  if (!impl_->qtimer.isActive()) impl_->qtimer.start();
}

// The wait is a flag, not a count, so several missed firings collapse into one.
void Timer::due() {
  if (!valid_) return;
  if (modes_.count(currentMode()) == 0) {
    pending_ = true;
    return;
  }
  fire();
}

void Timer::fire() {
  if (!valid_) return;
  pending_ = false;
  auto self = shared_from_this();  // the block may invalidate (and so release) the timer
  if (block_) block_(*this);
  if (!repeats_) invalidate();
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  impl_->qtimer.stop();
  auto& all = scheduled();
  // This may release the last reference to the timer, so no member is touched afterwards.
  std::erase_if(all, [this](const std::shared_ptr<Timer>& t) { return t.get() == this; });
}

RunLoopMode Timer::currentMode() {
  return Application::shared().modalWindow() ? RunLoopMode::modalPanel : RunLoopMode::defaultMode;
}

void Timer::modeDidStart(RunLoopMode mode) {
  // A copy, because a block may add or invalidate timers; fire() skips those no longer valid.
  const auto timers = scheduled();
  for (const auto& t : timers)
    if (t->pending_ && t->modes_.count(mode)) t->fire();
}

}  // namespace kit
