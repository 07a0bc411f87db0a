// Base64 text of bytes (RFC 4648, standard alphabet, "=" padding, no line breaks).
// Pure function, any thread.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

std::string base64EncodedString(std::string_view bytes);

}  // namespace foundation
