#include "App/Model/NPDeltaOffer.h"

#include "Platform/Net/RequestURL.h"

namespace {

bool isHex64(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<std::int64_t> positiveBytes(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int64_t n = std::stoll(text);
  return n > 0 ? std::optional(n) : std::nullopt;
}

}  // namespace

std::vector<std::string> NPDeltaOffer::offeredVersions(const NPINISection& section) {
  std::vector<std::string> versions;
  const std::string_view prefix = NPDeltaKeyPrefix;
  for (const auto& item : section.items()) {
    if (item.key().size() > prefix.size() && item.key().starts_with(prefix))
      versions.emplace_back(item.key().substr(prefix.size()));
  }
  return versions;
}

std::optional<NPDeltaOffer> NPDeltaOffer::offerOfSection(const NPINISection& section,
                                                         const std::string& installedVersion,
                                                         std::string* problem) {
  auto url = section.valueForKey(NPDeltaKeyPrefix + installedVersion);
  if (installedVersion.empty() || !url) return std::nullopt;
  auto fail = [&](const std::string& why) -> std::optional<NPDeltaOffer> {
    if (problem) *problem = "the delta from " + installedVersion + ": " + why;
    return std::nullopt;
  };
  if (auto error = net::checkRequestURL(*url))
    return fail("Delta_" + installedVersion + "=" + *url + " is no address to download from");
  auto bytesText = section.valueForKey(NPDeltaBytesKeyPrefix + installedVersion);
  auto bytes = bytesText ? positiveBytes(*bytesText) : std::nullopt;
  if (!bytes)
    return fail("DeltaBytes_" + installedVersion + " is missing or no positive number of bytes");
  auto sha256 = section.valueForKey(NPDeltaSHA256KeyPrefix + installedVersion);
  if (!sha256 || !isHex64(*sha256))
    return fail("DeltaSHA256_" + installedVersion +
                " is missing or not 64 lower-case hexadecimal digits");
  auto tree = section.valueForKey(NPTreeSHA256Key);
  if (!tree || !isHex64(*tree))
    return fail("TreeSHA256 is missing or not 64 lower-case hexadecimal digits");
  return NPDeltaOffer{installedVersion, *url, *bytes, *sha256, *tree};
}
