// The red focus ring the button family and the checkbox draw: a sublayer of the control's
// layer that stands 2 points outside every edge, with corners of radius 4, a 2-point border and
// the control's ring fill (none by default). Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

namespace kit {
class Layer;
}

// A new ring: clear background, 2-point red border (components 1, 0, 0, 1).
std::shared_ptr<kit::Layer> NPMakeFocusRing();

// Attaches the ring to host (turning host's clipping off so it shows) and places it around a
// control of that size; detaches it when shown is false.
void NPPlaceFocusRing(kit::Layer& host, kit::Layer& ring, bool shown,
                      const std::optional<kit::Color>& fill, kit::Size controlSize);
