// Kit's seam to the platform's accessibility service (Qt's accessibility interfaces, which reach
// AT-SPI on Linux): one interface per window and per accessible element, created when a client
// first asks for it and dropped when the element ends, and the notifications Kit posts turned
// into the service's events. Nothing here does work while no client listens. Main thread only.
#pragma once

#include "Platform/Kit/Accessibility.h"

namespace kit {

// Makes Kit's windows answer the service; once, when the toolkit application exists.
void installAccessibilityBridge();
// The element is going away: its interface ends with it.
void accessibilityElementDidEnd(const Accessible* element);
// Sends a notification of an element in a window (see accessibilityPostNotification).
void accessibilityPost(Accessible& element, AccessibilityNotification notification);
// The window's children in the tree may have changed (a popup drawn into it opened or closed, a
// modal session began or ended): tells the service what came and went, a dialog as a dialog.
void accessibilityWindowTreeMayHaveChanged(Window& window);
// The window is going away.
void accessibilityWindowDidEnd(const Window* window);
// Whether a client listens (so posting is worth the work).
bool accessibilityIsActive();

}  // namespace kit
