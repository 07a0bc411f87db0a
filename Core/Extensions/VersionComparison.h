// Version texts: dotted decimal versions compared component by component.
//
// compareVersion splits both texts at every "." and compares the components as signed numbers
// (leading blanks and a sign allowed, digits up to the first other character; no digits reads
// as 0; missing components count as 0). 1.0 equals 1.0.0, 1.10 is newer than 1.9, 1.2b equals
// 1.2. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum NSComparisonResult : int {
  NSOrderedAscending = -1,  // the receiver is older
  NSOrderedSame = 0,
  NSOrderedDescending = 1,  // the receiver is newer
};

struct VersionComparison {
  // The receiver compared with other; an absent other has no components.
  static NSComparisonResult compareVersion(std::string_view receiver,
                                           std::optional<std::string_view> other);

  // A component read as a number: blanks, optional sign, the longest run of digits;
  // saturates at the 64-bit limits.
  static std::int64_t integerValue(std::string_view component);

  // A system version read as one decimal number (sign, fraction and exponent allowed; no number
  // gives 0): "10.9" is above "10.13" this way, which the application index search relies on.
  static float floatValue(std::string_view text);
};
