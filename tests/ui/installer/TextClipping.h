// Finds text that a window shows cut off: every visible text field, button title and scrolling
// text view of the window and of its child windows (popups) is measured against the room it is
// drawn in, and against the bounds of every view that holds it. A text view may scroll only when
// allowScrolling says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kit {
class Window;
class TextView;
}  // namespace kit

namespace installertest {

// One line per clipped text: what it is, its text, the room it needed and had.
std::vector<std::string> clippedTexts(
    kit::Window& window,
    const std::function<bool(const kit::TextView&)>& allowScrolling = nullptr);

}  // namespace installertest
