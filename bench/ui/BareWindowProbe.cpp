// The reference for the installer's first frame: the least a Qt program does to put a window
// of the installer's size on the screen, a QGuiApplication and one frameless QRasterWindow
// that fills itself white, with nothing of ours linked in.
//
//   bench_bare_window
//
// It runs until it is ended. bench_installer_window loads the first-frame probe
// (FirstFrameStamp.c) into it as it does into the installer, and ends it once the probe has
// seen the window's first picture reach the display.
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>

namespace {

class Probe : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  Probe window;
  window.setFlag(Qt::FramelessWindowHint);
  window.resize(600, 420);
  window.show();
  return app.exec();
}
