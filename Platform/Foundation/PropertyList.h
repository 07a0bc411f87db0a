// Property lists: read XML and binary, write XML. Writes are atomic (a temporary file beside the
// target, then a rename), so a reader never sees half a file.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace foundation {

class PropertyList {
 public:
  // The root value of the file, or absent (with *error set) when it cannot be read or parsed.
  // Never throws, whatever the bytes.
  static std::optional<Value> readFile(const std::string& path, ErrorPtr* error = nullptr);
  static std::optional<Value> readData(const Data& bytes, ErrorPtr* error = nullptr);
  // Convenience: the root when it is a dictionary, else absent.
  static std::optional<Dictionary> readDictionary(const std::string& path, ErrorPtr* error = nullptr);

  // XML form of value. Objects and errors are not property-list values: false with *error.
  static bool writeFile(const Value& value, const std::string& path, ErrorPtr* error = nullptr);
  static std::optional<std::string> xmlText(const Value& value);
};

}  // namespace foundation
