// Property lists: read XML and binary, write XML. Writes are atomic (a temporary file beside the
// target, then a rename), so a reader never sees half a file.
//
// Types: dict <-> Dictionary, array <-> Array, string, integer (64-bit), real, bool, data, date
// (the format counts from 2001; Date from 1970). XML keeps dates to the whole second, so a
// written date reads back rounded down; XML dates of the years 0 to 9999 are read and written
// exactly. Binary lists are read through libplist, whose dates span only about 1933 to 2069: a
// binary date outside that is refused as corrupt rather than read as another date. A
// keyed-archive UID reads as {"CF$UID" = n}.
//
// Reading never crashes, whatever the bytes: before the parser sees them they are checked, and
// refused as corrupt (NSCocoaErrorDomain 3840) when larger than 64 MB, nested deeper than 512
// containers, cyclic, or (binary lists share objects) more than about a million values once
// expanded. A file that cannot be parsed is code 259 with the path and the 3840 error beneath.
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
  // readFile for a file of the user's own (FileManager::contentsOfOwnFileAtPath): not through a
  // symbolic link, and only a regular file this user owns.
  static std::optional<Value> readOwnFile(const std::string& path, ErrorPtr* error = nullptr);
  static std::optional<Value> readData(const Data& bytes, ErrorPtr* error = nullptr);
  // Convenience: the root when it is a dictionary, else absent.
  static std::optional<Dictionary> readDictionary(const std::string& path,
                                                  ErrorPtr* error = nullptr);

  // XML form of value. Objects and errors are not property-list values: false with *error.
  static bool writeFile(const Value& value, const std::string& path, ErrorPtr* error = nullptr);
  static std::optional<std::string> xmlText(const Value& value);
};

}  // namespace foundation
