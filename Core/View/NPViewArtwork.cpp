/*
 * Draws small control images from vector paths and turns them into PNG files. NPViewArtworkImages
 * pairs each name and size with a drawing function; NPWriteViewArtwork walks that list, puts each
 * image in a borderless window of its size through an ArtworkView, and saves what the window
 * displays. The drawing functions work from the bounds they are given and keep no state between
 * calls.
 */
#include "Core/View/NPViewArtwork.h"

#include <memory>

#include "Core/View/NPButtonColors.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace {

using kit::BezierPath;
using kit::GraphicsContext;
using kit::Rect;

void drawBox(GraphicsContext& context, const Rect& b, bool checked) {
  // In a 16-point square the box runs from 1.5 to 14.5, so the one-point outline, centred on that
  // edge, lies between 1 and 2.
  const Rect box = b.insetBy(1.5, 1.5);
  BezierPath outline = BezierPath::roundedRect(box, 3, 3);
  context.setFillColor(checked ? NPButtonColors::blue() : kit::Color::whiteColor());
  context.fill(outline);
  if (!checked) {
    outline.setLineWidth(1);
    context.setStrokeColor(NPButtonColors::grey155());
    context.stroke(outline);
    return;
  }
  BezierPath tick;
  // For that square the tick runs (4.5, 8), (7, 5), (12, 11); its low corner is measured from minY
  // because y grows upwards.
  tick.moveTo({box.minX() + 3, box.midY()});
  tick.lineTo({box.minX() + 5.5, box.minY() + 3.5});
  tick.lineTo({box.maxX() - 2.5, box.maxY() - 3.5});
  tick.setLineWidth(2);
  tick.setLineCapStyle(kit::LineCapStyle::round);
  tick.setLineJoinStyle(kit::LineJoinStyle::round);
  context.setStrokeColor(kit::Color::whiteColor());
  context.stroke(tick);
}

void drawDot(GraphicsContext& context, const Rect& b, const kit::Color& color) {
  context.setFillColor(color);
  context.fill(BezierPath::ovalInRect(b.insetBy(2, 2)));
}

class ArtworkView : public kit::View {
 public:
  ArtworkView(const Rect& frame, const NPViewArtworkImage& image) : View(frame), image_(image) {}
  void draw(const Rect&, GraphicsContext& context) override { image_.draw(context, bounds()); }

 private:
  // Held by reference, so the image must outlive the view; in NPWriteViewArtwork the list outlives
  // each window made from it.
  const NPViewArtworkImage& image_;
};

}  // namespace

std::vector<NPViewArtworkImage> NPViewArtworkImages() {
  using namespace NPButtonColors;
  return {
      {"IconCheckbox", {16, 16}, [](GraphicsContext& c, const Rect& b) { drawBox(c, b, false); }},
      {"IconCheckmark", {16, 16}, [](GraphicsContext& c, const Rect& b) { drawBox(c, b, true); }},
      {"pagination_dot_active",
       {12, 12},
       [](GraphicsContext& c, const Rect& b) { drawDot(c, b, blue()); }},
      {"pagination_dot_inactive",
       {12, 12},
       [](GraphicsContext& c, const Rect& b) { drawDot(c, b, grey155(0.6)); }},
      {"pagination_dot_hover",
       {12, 12},
       [](GraphicsContext& c, const Rect& b) { drawDot(c, b, brightBlue(0.7)); }},
  };
}

bool NPWriteViewArtwork(const std::string& folder, const std::string& suffix) {
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);
  bool ok = true;
  const auto images = NPViewArtworkImages();
  for (const auto& image : images) {
    auto window =
        std::make_shared<kit::Window>(Rect({0, 0}, image.size), kit::WindowStyleMask::borderless);
    // A clear, non-opaque window keeps the pixels around the drawn shape transparent in the PNG.
    window->setOpaque(false);
    window->setBackgroundColor(kit::Color::clearColor());
    window->contentView()->addSubview(
        std::make_shared<ArtworkView>(Rect({0, 0}, image.size), image));
    // The write stands to the left of && so that it still runs after an earlier failure: one
    // failed image makes the result false without stopping the rest.
    ok = window->displayToPNG(folder + "/" + image.name + suffix + ".png") && ok;
  }
  return ok;
}
