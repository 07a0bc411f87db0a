// Timers of the main run loop. A timer fires only while the run loop runs in one of the modes
// it was added to: the default mode outside modal sessions, the modal-panel mode while an
// application-modal session runs. A firing due in a mode that is not running waits and fires
// once when such a mode runs again (a repeating timer does not catch up on missed firings).
//
// The run loop keeps every scheduled timer alive until it is invalidated; a one-shot timer
// invalidates itself after firing. A timer wakes the run loop only when it is due: none wakes
// it while it waits. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>

namespace kit {

enum class RunLoopMode { defaultMode, modalPanel };

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer& timer)>;

  // A timer added to the default mode at once.
  static std::shared_ptr<Timer> scheduledTimer(double intervalSeconds, bool repeats, Block block);
  // A timer in no mode yet; add it with addToRunLoop.
  static std::shared_ptr<Timer> timer(double intervalSeconds, bool repeats, Block block);

  // Adds the timer to a mode; the first addition starts its interval.
  void addToRunLoop(RunLoopMode mode);
  // Runs the block now (a one-shot timer is then invalidated; a repeating one keeps its
  // schedule).
  void fire();
  void invalidate();
  bool isValid() const { return valid_; }
  double timeInterval() const { return interval_; }
  // How much later than due the timer may fire (0, the default: on time, to the millisecond).
  // A tolerance lets the system fire it together with other work, for fewer wake-ups.
  double tolerance() const { return tolerance_; }
  void setTolerance(double seconds);
  bool repeats() const { return repeats_; }

  // The mode the main run loop runs in now.
  static RunLoopMode currentMode();
  // Fires the firings that waited for mode (Kit's run loop calls it when a mode starts
  // running again).
  static void modeDidStart(RunLoopMode mode);

  Timer(double interval, bool repeats, Block block);
  ~Timer();

 private:
  void due();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  double interval_;
  bool repeats_;
  Block block_;
  double tolerance_ = 0;
  bool valid_ = true;
  bool pending_ = false;
  std::set<RunLoopMode> modes_;
};

}  // namespace kit
