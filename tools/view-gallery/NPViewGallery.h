// The component gallery: pages that show every button style in every state, the pagination dot,
// the checkbox unchecked and checked with and without the focus, the mask over busy content, and
// a tooltip bubble at each of the twelve arrow positions. Each page is a window that can be
// rendered offscreen (one PNG per component) or shown; its items are named so that tests and
// designers can find them. The live window puts the components together for a real pointer:
// buttons with tooltips, a checkbox, a mask with a click counter.
//
// Main thread only. The component images must be in the main bundle's Resources
// (corvane_view_resources does that for the gallery program and the tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

struct NPGalleryItem {
  std::string name;  // "active", "hovered", ... or "position 7"
  std::shared_ptr<kit::View> view;
};

struct NPGalleryPage {
  std::string name;  // the component, also the PNG's name
  std::shared_ptr<kit::Window> window;
  std::vector<NPGalleryItem> items;
  // The item's frame in the page window's coordinates.
  kit::Rect frameOf(const std::string& item) const;
  std::shared_ptr<kit::View> viewOf(const std::string& item) const;
};

// The page background: a light grey that white fills stand out from.
kit::Color NPGalleryBackground();
// The button states shown, in order.
const std::vector<std::string>& NPGalleryButtonStates();
// The title the text buttons carry.
inline constexpr const char* kNPGalleryTitle = "Continue";

std::vector<NPGalleryPage> NPGalleryPages();
// Writes <DIR>/<page>.png for every page; answers the files written (empty on a failure).
std::vector<std::string> NPGalleryWritePNGs(const std::string& folder);

// The window for a real pointer. Clicks, checkbox changes and mask clicks are printed on
// standard output ("click primary", "checkbox checked", "mask click").
struct NPGalleryLive {
  std::shared_ptr<kit::Window> window;
  std::vector<NPGalleryItem> items;  // "primary", "secondary", "link", "checkbox", "mask", ...
};
NPGalleryLive NPGalleryLiveWindow();
