/*
 * Drives real input by running xdotool in a shell and goes by its exit status or its printed
 * lines. X11Test::SetUp checks for the xcb platform, a display and the tool before the fixture
 * starts, because the helpers do not check for themselves. Pointer positions are flipped from
 * Kit's bottom-up y to X's top-down y on the way out.
 */
#include "tests/ui/kit/X11Support.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Platform/Kit/Image.h"
#include "Platform/Kit/Screen.h"

namespace kittest {

namespace {

std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), int(buffer.size()), pipe)) text += buffer.data();
    ::pclose(pipe);
  }
  return text;
}

}  // namespace

bool onX11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::string(platform) == "xcb" && std::getenv("DISPLAY");
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool movePointerTo(kit::Point p) {
  const auto screens = kit::Screen::screens();
  if (screens.empty()) return false;
  const double top = screens.front()->frame().maxY();
  // With the top at 800, a point at y 790 becomes X row 10.
  return xdotool("mousemove " + std::to_string(int(std::lround(p.x))) + " " +
                 std::to_string(int(std::lround(top - p.y))));
}

int viewableWindowCount() {
  const std::string ids =
      output("xdotool search --onlyvisible --pid " + std::to_string(::getpid()) + " 2>/dev/null");
  int n = 0;
  // xdotool prints one window id per line, so newlines count windows; a command that prints
  // nothing gives 0.
  for (char c : ids) n += c == '\n';
  return n;
}

std::shared_ptr<kit::Image> screenCapture(const kit::Rect& rect) {
  return kit::Screen::captureImage(rect);
}

void X11Test::SetUp() {
  // GTEST_SKIP returns from SetUp, so a skipped test never sets up the base fixture.
  if (!onX11()) GTEST_SKIP() << "needs an X server (kit_tests_x11)";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  KitTest::SetUp();
}

}  // namespace kittest
