/*
 * Reads version texts as numbers in two independent ways. compareVersion walks two texts in step,
 * one dotted component at a time, turns each into an integer with integerValue and stops at the
 * first difference. floatValue instead reads the start of a text as one decimal number and takes
 * no part in that comparison.
 */
#include "Core/Extensions/VersionComparison.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The component at index i of text split at ".", or absent past the last one.
struct Components {
  std::string_view text;
  std::size_t pos = 0;
  bool done = false;
  std::optional<std::string_view> next() {
    if (done) return std::nullopt;
    auto dot = text.find('.', pos);
    if (dot == std::string_view::npos) {
      // The rest of the text is the last component and may be empty: "1." gives "1" and then "".
      done = true;
      return text.substr(pos);
    }
    auto c = text.substr(pos, dot - pos);
    pos = dot + 1;
    return c;
  }
};

}  // namespace

std::int64_t VersionComparison::integerValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulate negatively so that the minimum is reachable, then saturate.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  bool saturated = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    int d = s[i] - '0';
    // Tests before multiplying whether v * 10 - d would pass the minimum. With v at
    // -922337203685477580, a digit 8 still fits and gives the minimum exactly, while a digit 9
    // saturates.
    if (v < (kMin + d) / 10) {
      saturated = true;
      continue;
    }
    v = v * 10 - d;
  }
  if (saturated) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return v;
  // The positive text 9223372036854775808 arrives here as the minimum, which has no positive
  // counterpart, so it becomes the maximum.
  return v == kMin ? std::numeric_limits<std::int64_t>::max() : -v;
}

NSComparisonResult VersionComparison::compareVersion(std::string_view receiver,
                                                     std::optional<std::string_view> other) {
  Components a{receiver};
  Components b{other.value_or("")};
  b.done = !other.has_value();
  for (;;) {
    auto ca = a.next();
    auto cb = b.next();
    if (!ca && !cb) return NSOrderedSame;
    std::int64_t va = ca ? integerValue(*ca) : 0;
    std::int64_t vb = cb ? integerValue(*cb) : 0;
    // "1.10" against "1.9" ties on 1, then 10 > 9 makes the receiver newer.
    if (va != vb) return va > vb ? NSOrderedDescending : NSOrderedAscending;
  }
}

float VersionComparison::floatValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digitsStart = i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < s.size() && isDigit(s[j])) ++j, ++fracDigits;
    // The dot belongs to the number only with a digit on either side: "5." and ".5" are numbers,
    // "." is not.
    if (intDigits || fracDigits) i = j;
  }
  if (!intDigits && !fracDigits) return 0.0f;
  std::size_t end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expStart = j;
    while (j < s.size() && isDigit(s[j])) ++j;
    // An exponent counts only if it has a digit, so "3e+" reads as 3.
    if (j > expStart) end = j;
  }
  // The sign is left out because from_chars takes no leading plus; it is applied at the end.
  std::string number(s.substr(digitsStart, end - digitsStart));
  if (number.front() == '.') number.insert(number.begin(), '0');
  float value = 0.0f;
  auto parsed = std::from_chars(number.data(), number.data() + number.size(), value,
                                std::chars_format::general);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too large a number reads as infinity, too small a one as zero, as the platform's does.
    bool tiny = number.find("e-") != std::string::npos || number.find("E-") != std::string::npos;
    value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  } else if (parsed.ec != std::errc()) {
    return 0.0f;
  }
  return negative ? -value : value;
}
