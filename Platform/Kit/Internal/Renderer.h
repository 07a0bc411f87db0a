// Kit's renderer: composes a window's view and layer trees into pixels. Views draw through a
// GraphicsContext in their own bottom-up coordinates; layers add backgrounds, borders, rounded
// corners, clipping, opacity, shadows and backdrop blur.
#pragma once

#include <QRect>

class QImage;

namespace kit {

class Layer;
class Window;

// What one rendering did.
struct RenderReport {
  unsigned long long offscreenPixels = 0;  // of the images layers were composed in
  unsigned long long backdropBlurs = 0;    // backdrops blurred (not taken from the cache)
  // Device pixels to draw again on the next paint (a blur that changed beyond the clip).
  QRect again;
};

// The whole window at scale device pixels per point, background included, with the child
// windows drawn into it.
QImage renderWindow(Window& window, double scale);
// Draws the window again into canvas (sized for that scale), only inside deviceClip (device
// pixels); the rest of canvas keeps what it held.
RenderReport renderWindowInto(Window& window, double scale, QImage& canvas,
                              const QRect& deviceClip);
// A layer goes away: its cached backdrop goes with it.
void forgetLayer(const Layer* layer);
// Whether a window is being rendered now: changes that views make while they draw (a style
// setting its title's colours, say) ask for no further drawing.
bool isRendering();

}  // namespace kit
