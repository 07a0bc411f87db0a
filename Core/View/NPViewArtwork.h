// The images the component set asks for by name, drawn in code: the checkbox ("IconCheckbox",
// "IconCheckmark") and the pagination dot ("pagination_dot_active", "pagination_dot_inactive",
// "pagination_dot_hover"). A program ships them in its Resources as <name>.png and
// <name>@2x.png (corvane_view_artwork writes them; see CMakeLists.txt).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/GraphicsContext.h"

struct NPViewArtworkImage {
  std::string name;
  kit::Size size;  // points
  std::function<void(kit::GraphicsContext& context, const kit::Rect& bounds)> draw;
};

std::vector<NPViewArtworkImage> NPViewArtworkImages();
// Renders every image into folder as <name><suffix>.png at the main screen's scale; false when a
// file cannot be written.
bool NPWriteViewArtwork(const std::string& folder, const std::string& suffix);
