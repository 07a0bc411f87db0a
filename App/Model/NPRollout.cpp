#include "App/Model/NPRollout.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "App/Model/NPFeedTrust.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
// More would be a typing slip, not a rollout (and keeps the arithmetic far from any limit).
constexpr long kMostDays = 365;

std::mutex mutex;
std::optional<std::string> identifierOverride;
std::optional<foundation::Date> clockOverride;
std::optional<bool> waitDisabledOverride;

}  // namespace

std::optional<NPRollout::Window> NPRollout::windowOfSection(const NPINISection& section,
                                                            std::string* problem) {
  auto start = section.valueForKey(NPRolloutStartKey);
  auto days = section.valueForKey(NPRolloutDaysKey);
  auto fail = [&](const std::string& why) -> std::optional<Window> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (!start && !days) return std::nullopt;
  if (!start || !days) return fail("RolloutStart and RolloutDays go together");
  auto date = NPFeedTrust::parseISODate(*start);
  if (!date) return fail("RolloutStart=" + *start + " is no ISO date or UTC time");
  if (days->empty() || days->find_first_not_of("0123456789") != std::string::npos ||
      days->size() > 3 || std::stol(*days) < 1 || std::stol(*days) > kMostDays)
    return fail("RolloutDays=" + *days + " is no whole number of days from 1 to 365");
  return Window{*date, static_cast<int>(std::stol(*days))};
}

double NPRollout::bucket(const std::string& installationIdentifier,
                         const std::string& sectionName) {
  foundation::SHA256Digest digest;
  const std::string text = installationIdentifier + "\n" + sectionName;
  digest.update(text.data(), text.size());
  const auto bytes = digest.finish();
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  // (value + 1) / 2^64 lies in (0, 1]; a double keeps 53 bits, plenty for days.
  return (static_cast<double>(value >> 11) + 1.0) / 9007199254740992.0;
}

int NPRollout::dayOfWindow(const std::string& installationIdentifier,
                           const std::string& sectionName, int days) {
  const int day = static_cast<int>(std::ceil(bucket(installationIdentifier, sectionName) * days));
  return std::clamp(day, 1, days);
}

foundation::Date NPRollout::availableFrom(const Window& window,
                                          const std::string& installationIdentifier,
                                          const std::string& sectionName) {
  const int day = dayOfWindow(installationIdentifier, sectionName, window.days);
  return foundation::Date{window.start.secondsSince1970 + (day - 1) * kSecondsPerDay};
}

bool NPRollout::isHeldBack(const NPINISection& section, bool firstInstallation) {
  auto window = windowOfSection(section);
  if (!window || firstInstallation) return false;
  if (isWaitDisabled()) return false;
  return now().secondsSince1970 <
         availableFrom(*window, installationIdentifier(), section.name()).secondsSince1970;
}

std::string NPRollout::installationIdentifier() {
  std::lock_guard lock(mutex);
  if (identifierOverride) return *identifierOverride;
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  if (auto stored = defaults->stringForKey(NPInstallationIdentifierKey); stored && !stored->empty())
    return *stored;
  std::string made = foundation::makeUUIDString();
  defaults->setObject(NPInstallationIdentifierKey, foundation::Value(made));
  return made;
}

void NPRollout::setInstallationIdentifierOverride(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex);
  identifierOverride = std::move(identifier);
}

bool NPRollout::isWaitDisabled() {
  {
    std::lock_guard lock(mutex);
    if (waitDisabledOverride) return *waitDisabledOverride;
  }
  return foundation::UserDefaults::standardUserDefaults()->boolForKey(NPRolloutWaitDisabledKey);
}

void NPRollout::setWaitDisabledOverride(std::optional<bool> disabled) {
  std::lock_guard lock(mutex);
  waitDisabledOverride = disabled;
}

foundation::Date NPRollout::now() {
  std::lock_guard lock(mutex);
  return clockOverride ? *clockOverride : foundation::Date::now();
}

void NPRollout::setClockOverride(std::optional<foundation::Date> now) {
  std::lock_guard lock(mutex);
  clockOverride = now;
}
