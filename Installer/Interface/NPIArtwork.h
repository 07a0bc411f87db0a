// The installer's images, drawn in code rather than shipped as opaque files: the frames of the
// checking indicator, the window controls in their three states, the license checkbox and the
// product mark. The build renders each one into the bundle's Resources as <name>.png and, for
// double-density screens, <name>@2x.png (see NPIArtworkTool.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/GraphicsContext.h"

struct NPIArtworkImage {
  std::string name;  // the resource name the views ask for
  kit::Size size;    // in points
  std::function<void(kit::GraphicsContext& context, const kit::Rect& bounds)> draw;
};

// The number of frames of the checking indicator ("installer progress  1" to "... 12").
inline constexpr int NPICheckingIndicatorFrameCount = 12;

std::vector<NPIArtworkImage> NPIArtworkImages();
