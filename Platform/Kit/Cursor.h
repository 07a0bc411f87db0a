// Pointer shapes. Views claim rectangles for a shape (View::addCursorRect); the window shows the
// shape of the frontmost rectangle under the pointer, the arrow elsewhere.
#pragma once

namespace kit {

enum class Cursor { arrow, pointingHand, iBeam, openHand, closedHand, crosshair };

}  // namespace kit
