// Property lists: read XML and binary, write XML. Writes are atomic (a temporary file beside the
// target, then a rename), so a reader never sees half a file.
//
// Types: dict <-> Dictionary, array <-> Array, string, integer (64-bit), real, bool, data, date
// (the format counts from 2001; Date from 1970). XML is read and written here (on pugixml);
// binary lists are read through libplist.
//
// XML dates of the years 0 to 9999 are read exactly, with a fraction of a second and with an
// offset from UTC ("+02:00") as well as "Z"; they are written in UTC to the whole second, so a
// written date reads back rounded down. An XML value whose text is no value of its type (a date
// of the year 10000, an empty one, one without its time; an integer beyond 64 bits; data that is
// no Base64) reads as an object that is no date, number or data to anyone who asks, and is
// written back as it stood, byte for byte, so rewriting a file never changes what it could not
// read. libplist's binary dates span only about 1933 to 2069: a binary date outside that is
// refused as corrupt rather than read as another date. A keyed-archive UID reads as
// {"CF$UID" = n}.
//
// Reading never crashes, whatever the bytes: they are refused as corrupt (NSCocoaErrorDomain
// 3840) when larger than 64 MB, nested deeper than 512 containers, cyclic, or holding more than
// kMaxObjects objects (keys included; shared binary objects count once per reference). A file
// that cannot be parsed is code 259 with the path and the 3840 error beneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace foundation {

class PropertyList {
 public:
  // The most objects a list may hold: exactly this many are read, one more is refused.
  static constexpr std::uint64_t kMaxObjects = 1u << 20;
  // The deepest nesting of containers that is read.
  static constexpr std::size_t kMaxDepth = 512;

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
