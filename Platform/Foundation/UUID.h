#pragma once

#include <string>

namespace foundation {

// A random (version 4) UUID in the platform's upper-case text form.
std::string makeUUIDString();

}  // namespace foundation
