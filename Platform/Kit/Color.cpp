/*
 * Formats a colour as text; opaque red gives (1, 0, 0, 1).
 */
#include "Platform/Kit/Color.h"

#include <cstdio>

namespace kit {

std::string Color::description() const {
  char b[96];
  std::snprintf(b, sizeof b, "(%g, %g, %g, %g)", red, green, blue, alpha);
  return b;
}

}  // namespace kit
