// Binary property lists ("bplist00"), read through libplist for PropertyList (PropertyList.h
// states the types and the bounds). libplist recurses while parsing and freeing, and parses a
// shared object once per reference, so the bytes are checked before it sees them: nesting,
// cycles, the expanded object count and the range of its dates. Pure function, any thread.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

namespace foundation::detail {

// The root value, or absent with *problem saying why the bytes cannot be read.
std::optional<Value> readBinaryPropertyList(const Data& bytes, std::string* problem);

}  // namespace foundation::detail
