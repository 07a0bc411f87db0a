// Delta offers of a package section: keys that installers without deltas ignore, so one
// manifest serves every installer. For each earlier release V the publisher made a delta from:
//
//   Delta_V=URL           the delta file (DeltaFormat in Platform/System/Delta)
//   DeltaBytes_V=N        its exact length
//   DeltaSHA256_V=HEX     its SHA-256, 64 lower-case hexadecimal digits
//
// and once per section "TreeSHA256=HEX": the digest of the new bundle's tree (TreeDigest.h),
// which the tree a delta builds must have. All are lines of the section, so a signed manifest
// signs them with everything else. An offer is taken only when all four values read; one that
// does not is no offer (the full package serves) and a problem for the tools to show.
//
// Pure functions of the section; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPINI.h"

inline constexpr const char* NPDeltaKeyPrefix = "Delta_";
inline constexpr const char* NPDeltaBytesKeyPrefix = "DeltaBytes_";
inline constexpr const char* NPDeltaSHA256KeyPrefix = "DeltaSHA256_";
inline constexpr const char* NPTreeSHA256Key = "TreeSHA256";

struct NPDeltaOffer {
  std::string fromVersion;
  std::string url;
  std::int64_t bytes = 0;
  std::string sha256;
  std::string treeSHA256;

  // The versions the section offers deltas from, in the order of their "Delta_" lines.
  static std::vector<std::string> offeredVersions(const NPINISection& section);
  // The delta from installedVersion (compared as exact text, as "CFBundleVersion" reads); absent
  // when there is none or its values do not read, *problem then saying why for the latter.
  static std::optional<NPDeltaOffer> offerOfSection(const NPINISection& section,
                                                    const std::string& installedVersion,
                                                    std::string* problem = nullptr);
};
