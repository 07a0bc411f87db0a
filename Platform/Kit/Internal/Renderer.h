// Kit's renderer: composes a window's view and layer trees into pixels. Views draw through a
// GraphicsContext in their own bottom-up coordinates; layers add backgrounds, borders, rounded
// corners, clipping, opacity, shadows and backdrop blur.
#pragma once

class QImage;
class QRect;

namespace kit {

class Window;

// The whole window at scale device pixels per point, background included.
QImage renderWindow(Window& window, double scale);
// Draws the window again into canvas (sized for that scale), only inside deviceClip (device
// pixels); the rest of canvas keeps what it held.
void renderWindowInto(Window& window, double scale, QImage& canvas, const QRect& deviceClip);
// Whether a window is being rendered now: changes that views make while they draw (a style
// setting its title's colours, say) ask for no further drawing.
bool isRendering();

}  // namespace kit
