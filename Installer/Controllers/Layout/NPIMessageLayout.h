// The look and place of the flow's message text, for screens that draw it. Geometry is in
// points, bottom-up (origin at the bottom left, y growing upwards), in the coordinates of the
// progress bar's container.
#pragma once

struct NPIColor {
  double red, green, blue, alpha;
  bool operator==(const NPIColor&) const = default;
};

struct NPIFrame {
  double x, y, width, height;
  bool operator==(const NPIFrame&) const = default;
};

// Applied to the whole message text: red for an error, grey otherwise.
NPIColor messageTextColor(bool isError);

// The message paragraph: centred, word-wrapped, with this spacing between lines.
inline constexpr double NPIMessageLineSpacing = 8;

// The width the message text is measured at and shown in: the controller view's width less a
// 40-point margin on either side.
double messageAreaWidth(double viewWidth);

// The message area sits 24 points above the progress bar, whether or not the bar is shown, and
// is as tall as its text up to the top of the container; a longer text scrolls inside it.
NPIFrame messageAreaFrame(double viewWidth, double progressBarY, double progressBarHeight,
                          double containerHeight, double textHeight);
