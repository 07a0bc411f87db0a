// Phased rollouts: a package section may carry a rollout window, "RolloutStart" (an ISO date,
// 00:00 UTC of that day, or a UTC time "2027-06-30T12:00:00Z") and "RolloutDays" (a whole number
// of days, 1 or more). Both are lines of the section, so a signed manifest signs them too.
//
// Each installation keeps a random identifier in its settings ("InstallationIdentifier", made on
// first use). For a section with a window it falls into a bucket b in (0, 1], taken from the
// SHA-256 of identifier and section name (so one installation is not always among the first),
// and sees the package from day ceil(b * days) of the window: day 1 begins at RolloutStart, day d
// (d - 1) days later. A seventh of the installations therefore get a 7-day rollout on its first
// day, all of them from its seventh. A first installation (nothing of the kind installed yet) is
// never held back, and the setting "RolloutWaitDisabled" lets testers skip every wait.
#pragma once

#include <optional>
#include <string>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/Value.h"

inline constexpr const char* NPRolloutStartKey = "RolloutStart";
inline constexpr const char* NPRolloutDaysKey = "RolloutDays";
inline constexpr const char* NPInstallationIdentifierKey = "InstallationIdentifier";
inline constexpr const char* NPRolloutWaitDisabledKey = "RolloutWaitDisabled";

struct NPRollout {
  struct Window {
    foundation::Date start;
    int days = 1;
  };
  // The section's window; absent without one. A section with only one of the two keys, or with
  // a value that does not read, has none either, and *problem says why (for the tools).
  static std::optional<Window> windowOfSection(const NPINISection& section,
                                               std::string* problem = nullptr);
  // The installation's bucket for a section, in (0, 1].
  static double bucket(const std::string& installationIdentifier, const std::string& sectionName);
  // The day of a days-long window (1 ... days) from which that installation sees the section.
  static int dayOfWindow(const std::string& installationIdentifier, const std::string& sectionName,
                         int days);
  // The moment that day begins.
  static foundation::Date availableFrom(const Window& window,
                                        const std::string& installationIdentifier,
                                        const std::string& sectionName);
  // Whether the installation must still wait for the section at now. False without a window, for
  // a first installation and when the settings disable the wait.
  static bool isHeldBack(const NPINISection& section, bool firstInstallation);

  // The identifier from the settings, made (a random UUID) and stored on first use; an override
  // (the publisher's plan) wins and stores nothing.
  static std::string installationIdentifier();
  static void setInstallationIdentifierOverride(std::optional<std::string> identifier);
  // Whether the wait is skipped: the "RolloutWaitDisabled" setting, or an override (the
  // publisher's plan lists everything due first, then asks per section).
  static bool isWaitDisabled();
  static void setWaitDisabledOverride(std::optional<bool> disabled);
  // The clock the rollout reads: now, or the override tests set.
  static foundation::Date now();
  static void setClockOverride(std::optional<foundation::Date> now);
};
