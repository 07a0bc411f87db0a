/*
 * Draws the installer's artwork with vector paths and lists it as name, size in points and draw
 * function. NPIArtworkImages is the one entry point; it draws nothing itself, and the helpers
 * above it run when a caller invokes an entry's draw function with a context and bounds. Positions
 * are derived from those bounds with y growing upwards, but many insets and line widths are fixed
 * points, so a drawing and the size listed for it have to be changed together.
 */
#include "Installer/Interface/NPIArtwork.h"

#include <cmath>
#include <numbers>

#include "Platform/Foundation/Format.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/Gradient.h"

namespace {

using kit::BezierPath;
using kit::Color;
using kit::GraphicsContext;
using kit::Point;
using kit::Rect;

const Color kBrandBlue = Color::fromRGB255(0, 120, 214);
const Color kBrandLightBlue = Color::fromRGB255(60, 151, 239);
constexpr double kPi = std::numbers::pi;

// Angles run counter-clockwise from the right: 0 degrees is the rightmost point, 90 the top.
Point onCircle(Point centre, double radius, double degrees) {
  const double a = degrees * kPi / 180;
  return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

// A circular arc from startDegrees to endDegrees (counter-clockwise), as cubic segments of at
// most 90 degrees each.
BezierPath arc(Point centre, double radius, double startDegrees, double endDegrees) {
  BezierPath path;
  path.moveTo(onCircle(centre, radius, startDegrees));
  // From 45 to 315 the 270 degrees give 3 segments of 90. endDegrees has to be greater than
  // startDegrees; otherwise the count is zero or negative and no curve is added.
  const int segments = static_cast<int>(std::ceil((endDegrees - startDegrees) / 90));
  const double step = (endDegrees - startDegrees) / segments;
  // How far a control point lies from its end point along the tangent so that the cubic follows
  // the circle; for a 90 degree segment this is about 0.552 of the radius.
  const double k = 4.0 / 3 * std::tan(step * kPi / 180 / 4) * radius;
  for (int i = 0; i < segments; ++i) {
    const double a0 = startDegrees + i * step, a1 = a0 + step;
    const Point p0 = onCircle(centre, radius, a0), p1 = onCircle(centre, radius, a1);
    const double r0 = a0 * kPi / 180, r1 = a1 * kPi / 180;
    // The first control point lies ahead of p0 on its tangent and the second behind p1 on its own,
    // so neighbouring segments meet without a corner.
    path.curveTo(p1, {p0.x - k * std::sin(r0), p0.y + k * std::cos(r0)},
                 {p1.x + k * std::sin(r1), p1.y - k * std::cos(r1)});
  }
  return path;
}

BezierPath line(Point from, Point to, double width) {
  BezierPath path;
  path.moveTo(from);
  path.lineTo(to);
  path.setLineWidth(width);
  path.setLineCapStyle(kit::LineCapStyle::round);
  path.setLineJoinStyle(kit::LineJoinStyle::round);
  return path;
}

// Twelve spokes; the one the frame names is solid and the eleven before it fade behind it, so
// the frames in order turn clockwise.
void drawIndicatorFrame(GraphicsContext& context, const Rect& bounds, int frame) {
  const Point centre{bounds.midX(), bounds.midY()};
  // In the 32 point image the spokes run from radius 7 to 14; the round cap adds 1.25, which still
  // ends inside the edge at 16.
  const double outer = bounds.width() / 2 - 2, inner = outer * 0.5;
  for (int spoke = 0; spoke < NPICheckingIndicatorFrameCount; ++spoke) {
    // Frames count from 1 and spokes from 0. Adding the count keeps the remainder from going
    // negative: in frame 1, spoke 11 gives (0 - 11 + 12) % 12 = 1, one step behind the solid spoke
    // 0.
    const int behind =
        ((frame - 1) - spoke + NPICheckingIndicatorFrameCount) % NPICheckingIndicatorFrameCount;
    // Each step behind takes off an eighth until the floor of 0.15: one step gives 0.875, six give
    // 0.25, and seven to eleven stay at 0.15.
    const double alpha = std::max(0.15, 1.0 - behind / 8.0);
    const double degrees = 90 - spoke * 360.0 / NPICheckingIndicatorFrameCount;
    context.setStrokeColor(kBrandBlue.withAlpha(alpha));
    context.stroke(line(onCircle(centre, inner, degrees), onCircle(centre, outer, degrees), 2.5));
  }
}

enum class ControlState { normal, hover, pressed };

void drawControlBackground(GraphicsContext& context, const Rect& bounds, ControlState state,
                           bool closing) {
  // Without a disc the normal image is just the glyph on whatever lies behind it.
  if (state == ControlState::normal) return;
  Color fill = closing ? Color{0.898, 0.298, 0.333, 1} : Color{0, 0, 0, 0.07};
  if (state == ControlState::pressed)
    fill = closing ? Color{0.76, 0.22, 0.25, 1} : Color{0, 0, 0, 0.14};
  context.setFillColor(fill);
  context.fill(BezierPath::ovalInRect(bounds.insetBy(1, 1)));
}

Color glyphColor(ControlState state, bool closing) {
  // The close button's disc is red in these two states, so its cross turns white; minimize keeps a
  // grey glyph because its disc is only a faint shade.
  if (closing && state != ControlState::normal) return Color::whiteColor();
  switch (state) {
    case ControlState::normal:
      return {0.45, 0.45, 0.45, 1};
    case ControlState::hover:
      return {0.25, 0.25, 0.25, 1};
    case ControlState::pressed:
      return {0.1, 0.1, 0.1, 1};
  }
  // Reached only by a value outside the three enumerators.
  return Color::blackColor();
}

void drawMinimize(GraphicsContext& context, const Rect& b, ControlState state) {
  drawControlBackground(context, b, state, false);
  context.setStrokeColor(glyphColor(state, false));
  context.stroke(line({b.minX() + 6, b.midY()}, {b.maxX() - 6, b.midY()}, 1.5));
}

void drawClose(GraphicsContext& context, const Rect& b, ControlState state) {
  drawControlBackground(context, b, state, true);
  context.setStrokeColor(glyphColor(state, true));
  // In the 20 point image both strokes of the cross span 6.5 to 13.5 on each axis.
  const double i = 6.5;
  context.stroke(line({b.minX() + i, b.minY() + i}, {b.maxX() - i, b.maxY() - i}, 1.5));
  context.stroke(line({b.minX() + i, b.maxY() - i}, {b.maxX() - i, b.minY() + i}, 1.5));
}

void drawCheckbox(GraphicsContext& context, const Rect& b, bool checked) {
  const Rect box = b.insetBy(1.5, 1.5);
  BezierPath outline = BezierPath::roundedRect(box, 3, 3);
  context.setFillColor(checked ? kBrandBlue : Color::whiteColor());
  context.fill(outline);
  if (!checked) {
    outline.setLineWidth(1);
    context.setStrokeColor({0.6, 0.6, 0.6, 1});
    context.stroke(outline);
    return;
  }
  // In the 16 point image the box spans 1.5 to 14.5, so the tick runs from (4.5, 8) down to (7, 5)
  // and up to (12, 11).
  BezierPath tick;
  tick.moveTo({box.minX() + 3, box.midY()});
  tick.lineTo({box.minX() + 5.5, box.minY() + 3.5});
  tick.lineTo({box.maxX() - 2.5, box.maxY() - 3.5});
  tick.setLineWidth(2);
  tick.setLineCapStyle(kit::LineCapStyle::round);
  tick.setLineJoinStyle(kit::LineJoinStyle::round);
  context.setStrokeColor(Color::whiteColor());
  context.stroke(tick);
}

// A rounded blue square carrying an open white ring: the mark the window shows above its
// messages.
void drawMark(GraphicsContext& context, const Rect& b) {
  const Rect square = b.insetBy(2, 2);
  const auto outline =
      BezierPath::roundedRect(square, square.width() * 0.22, square.width() * 0.22);
  context.drawLinearGradient(kit::Gradient(kBrandBlue, kBrandLightBlue), outline, 90);
  const Point centre{b.midX(), b.midY()};
  // The arc passes through the left side, so the opening faces right. In the 64 point image the
  // square is 60 wide, which gives a ring radius of 15.6 and a stroke of 6.
  BezierPath ring = arc(centre, square.width() * 0.26, 45, 315);
  ring.setLineWidth(square.width() * 0.1);
  ring.setLineCapStyle(kit::LineCapStyle::round);
  context.setStrokeColor(Color::whiteColor());
  context.stroke(ring);
  context.setFillColor(Color::whiteColor());
  const double dot = square.width() * 0.1;
  context.fill(BezierPath::ovalInRect({centre.x - dot / 2, centre.y - dot / 2, dot, dot}));
}

}  // namespace

std::vector<NPIArtworkImage> NPIArtworkImages() {
  std::vector<NPIArtworkImage> images;
  for (int frame = 1; frame <= NPICheckingIndicatorFrameCount; ++frame) {
    // The two spaces are part of the resource name. The frame is captured by value because the
    // function runs after this loop has ended.
    images.push_back(
        {foundation::format("installer progress  %d", frame),
         {32, 32},
         [frame](GraphicsContext& c, const Rect& b) { drawIndicatorFrame(c, b, frame); }});
  }
  // The normal state's suffix is empty, so its image carries the plain control name.
  const std::pair<const char*, ControlState> states[] = {{"", ControlState::normal},
                                                         {" hover", ControlState::hover},
                                                         {" pressed", ControlState::pressed}};
  for (const auto& [suffix, state] : states) {
    images.push_back({std::string("installer_window_minimize") + suffix,
                      {20, 20},
                      [state](GraphicsContext& c, const Rect& b) { drawMinimize(c, b, state); }});
    images.push_back({std::string("installer_window_close") + suffix,
                      {20, 20},
                      [state](GraphicsContext& c, const Rect& b) { drawClose(c, b, state); }});
  }
  // The license's accept box (NPCheckBox's names) and the alert card's extra checkbox.
  for (const auto& [name, checked] : {std::pair{"IconCheckbox", false},
                                      {"IconCheckmark", true},
                                      {"CheckboxUnchecked", false},
                                      {"CheckboxChecked", true}}) {
    images.push_back({name, {16, 16}, [checked](GraphicsContext& c, const Rect& b) {
                        drawCheckbox(c, b, checked);
                      }});
  }
  images.push_back({"installer_mark", {64, 64}, drawMark});
  return images;
}
