// Base64 text of bytes (RFC 4648, standard alphabet, "=" padding, no line breaks).
// Pure function, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

std::string base64EncodedString(std::string_view bytes);
// The bytes of a Base64 text in that same form (padding required, no blanks or line breaks);
// absent for any other text.
std::optional<std::string> base64DecodedBytes(std::string_view text);

}  // namespace foundation
