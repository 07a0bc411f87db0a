#include "Installer/Controllers/Layout/NPIAlertLayout.h"

namespace {

constexpr double kEdge = 30;           // body inset, button margins and the gap between buttons
constexpr double kPartGap = 15;        // between the parts stacked from the top
constexpr double kMessageInset = 28;   // the message line's left edge
constexpr double kMessageRight = 14;   // what the message leaves free on the right
constexpr double kLineExtra = 5;       // a one-line field is its font's line height plus this
constexpr double kTitleExtra = 4;      // a button is its title's width plus this
constexpr double kCheckboxExtra = 20;  // room for the box image beside the title

}  // namespace

double alertCardHeight(const NPIAlertMetrics& m) {
  double height = m.bodyHeight + m.buttonHeight + 2 * kEdge + kPartGap;
  if (m.checkboxHeight) height += *m.checkboxHeight + kPartGap;
  if (m.messageFieldHeight) height += *m.messageFieldHeight + kPartGap;
  return height;
}

NPIAlertFrames alertLayout(const NPIAlertLayoutInput& in) {
  const double bw = in.bounds.width;
  const double bh = in.bounds.height;
  NPIAlertFrames frames;

  double top = bh;
  if (in.messageLineHeight) {
    const double h = *in.messageLineHeight + kLineExtra;
    frames.message =
        kit::Rect(kMessageInset, bh - h - kPartGap, bw - kMessageInset - kMessageRight, h);
    top = frames.message->y();
  }
  frames.body = kit::Rect(kEdge, top - in.bodyHeight - kEdge, bw - 2 * kEdge, in.bodyHeight);

  const double w = in.defaultTitleWidth + kTitleExtra;
  frames.defaultButton = kit::Rect(bw - w - kEdge, kEdge, w, in.buttonHeight);
  if (in.alternateTitleWidth) {
    const double w2 = *in.alternateTitleWidth + kTitleExtra;
    frames.alternateButton =
        kit::Rect(frames.defaultButton.x() - w2 - kEdge, kEdge, w2, in.buttonHeight);
  }
  if (in.checkboxLineHeight && in.checkboxTitleWidth) {
    const double h3 = *in.checkboxLineHeight + kLineExtra;
    frames.checkbox = kit::Rect(kEdge, frames.body.y() - h3 - kPartGap,
                                *in.checkboxTitleWidth + kCheckboxExtra, h3);
  }
  return frames;
}
