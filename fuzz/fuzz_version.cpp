// compareVersion never crashes and is an ordering: reflexive and antisymmetric.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Core/Extensions/VersionComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first zero byte splits the input into the two versions, and later zero bytes stay inside
  // b. Without one, a is the whole input, because substr clamps npos, and b stays absent, which
  // skips the antisymmetry check.
  auto cut = all.find('\0');
  std::string_view a = all.substr(0, cut);
  std::optional<std::string_view> b;
  if (cut != std::string_view::npos) b = all.substr(cut + 1);
  int ab = VersionComparison::compareVersion(a, b);
  if (ab < -1 || ab > 1) std::abort();
  if (VersionComparison::compareVersion(a, a) != 0) std::abort();
  if (b && VersionComparison::compareVersion(*b, a) != -ab) std::abort();
  VersionComparison::floatValue(a);
  return 0;
}
