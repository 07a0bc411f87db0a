// The reference for the installer's first frame: the least a Qt program does to put a window
// of the installer's size on the screen, a QGuiApplication and one frameless QRasterWindow
// that fills itself white, with nothing of ours linked in.
//
//   bench_bare_window LAUNCHED
//
// LAUNCHED is the monotonic clock (seconds) just before this process was started; it prints
// the seconds from then to the end of the window's first paint, as bench_installer_window's
// children do, and ends. With CORVANE_BENCH_STAGES set it prints its stages on standard error.
#include <time.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>
#include <cstdlib>

namespace {

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double mainAt = 0, applicationAt = 0;

class Probe : public QRasterWindow {
 public:
  explicit Probe(double launchedAt) : launchedAt_(launchedAt) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    {
      QPainter painter(this);
      painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    }
    if (done_) return;
    done_ = true;
    if (std::getenv("CORVANE_BENCH_STAGES"))
      std::fprintf(stderr, "bare stages: main %.1f application %.1f frame %.1f\n",
                   1000 * (mainAt - launchedAt_), 1000 * (applicationAt - launchedAt_),
                   1000 * (monotonicSeconds() - launchedAt_));
    std::printf("%.4f\n", monotonicSeconds() - launchedAt_);
    std::fflush(stdout);
    std::_Exit(0);
  }

 private:
  double launchedAt_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  mainAt = monotonicSeconds();
  const double launchedAt = std::atof(argv[1]);
  QGuiApplication app(argc, argv);
  applicationAt = monotonicSeconds();
  Probe window(launchedAt);
  window.setFlag(Qt::FramelessWindowHint);
  window.resize(600, 420);
  window.show();
  return app.exec();
}
