// Where the pointer is, as far as Kit has seen it: every mouse event that a window dispatches
// (native or injected) records its screen location here.
#pragma once

#include "Platform/Kit/Geometry.h"

namespace kit {

void recordMouseLocation(Point screenLocation);

}  // namespace kit
