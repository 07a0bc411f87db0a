// Real input and real pixels for the tests that run against X11 windows on a virtual display:
// xdotool moves the pointer, clicks and presses keys, and the screen is read back as it shows.
// On the offscreen platform these tests are skipped (X11Test).
#pragma once

#include <memory>
#include <string>

#include "Platform/Kit/Geometry.h"
#include "tests/ui/kit/KitFixture.h"

namespace kit {
class Image;
}

namespace kittest {

// Whether the tests run against an X server (kit_tests_x11).
bool onX11();
// Runs xdotool with arguments; true when it succeeded.
bool xdotool(const std::string& arguments);
// Moves the real pointer to a point in Kit's screen coordinates (bottom-up points).
bool movePointerTo(kit::Point screenPoint);
// How many of this process's native windows are mapped and viewable now.
int viewableWindowCount();
// What the screen shows inside rect (Kit's screen coordinates), as one image.
std::shared_ptr<kit::Image> screenCapture(const kit::Rect& rect);

class X11Test : public KitTest {
 protected:
  void SetUp() override;
  // Lets the X server and the toolkit settle after real input: pumps the event loop.
  void settle(double seconds = 0.15) { app().runFor(seconds); }
};

}  // namespace kittest
