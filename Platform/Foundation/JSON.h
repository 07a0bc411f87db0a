// JSON reading into Values (objects become Dictionaries, arrays Arrays, numbers Integer or Real).
#pragma once

#include <optional>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace foundation {

class JSON {
 public:
  // The parsed value, or absent with *error for text that is not JSON. Never throws.
  static std::optional<Value> parse(std::string_view text, ErrorPtr* error = nullptr);
  static std::string serialize(const Value& value);
};

}  // namespace foundation
