#include "Platform/Kit/Internal/AnimationClock.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Layer.h"

namespace kit {

namespace {

struct Clock {
  QTimer timer;
  std::vector<std::weak_ptr<Layer>> layers;

  Clock() {
    timer.setInterval(16);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
  }

  bool holds(const std::shared_ptr<Layer>& layer) const {
    return std::any_of(layers.begin(), layers.end(),
                       [&](const std::weak_ptr<Layer>& w) { return w.lock() == layer; });
  }

  void tick() {
    const double now = animationTime();
    // Stepping may complete animations whose completions add layers: step a copy.
    std::vector<std::weak_ptr<Layer>> current;
    current.swap(layers);
    for (auto& weak : current) {
      auto layer = weak.lock();
      if (layer && layer->stepAnimations(now) && !holds(layer)) layers.push_back(weak);
    }
    if (layers.empty()) timer.stop();
  }
};

Clock& clock() {
  static Clock* c = new Clock;  // lives as long as the process; never torn down mid-tick
  return *c;
}

}  // namespace

double animationTime() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void startAnimationClock(const std::shared_ptr<Layer>& layer) {
  Application::shared();  // the clock ticks on the toolkit's event loop
  Clock& c = clock();
  if (!c.holds(layer)) c.layers.push_back(layer);
  if (!c.timer.isActive()) c.timer.start();
}

}  // namespace kit
