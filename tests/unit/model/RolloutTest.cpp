// Phased rollouts: which day of its window an installation gets a package, and when it is held
// back, against an injected clock.
#include <gtest/gtest.h>

#include <map>

#include "App/Model/NPRollout.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

constexpr double kDay = 86400;
// 2027-01-10T00:00:00Z
constexpr double kStart = 1799539200;

std::shared_ptr<NPINISection> section(const std::string& start, const std::string& days) {
  auto s = NPINISection::initWithName("Mac_Application_3.2");
  if (!start.empty()) s->addItemWithKey("RolloutStart", start);
  if (!days.empty()) s->addItemWithKey("RolloutDays", days);
  return s;
}

class Rollout : public ::testing::Test {
 protected:
  void TearDown() override {
    NPRollout::setClockOverride(std::nullopt);
    NPRollout::setInstallationIdentifierOverride(std::nullopt);
    NPRollout::setWaitDisabledOverride(std::nullopt);
  }
};

TEST_F(Rollout, WindowsThatDoNotRead) {
  struct Case {
    const char* what;
    std::string start, days;
    bool window;
  } cases[] = {
      {"none", "", "", false},
      {"a date", "2027-01-10", "7", true},
      {"a UTC time", "2027-01-10T12:00:00Z", "1", true},
      {"no days", "2027-01-10", "", false},
      {"no start", "", "7", false},
      {"zero days", "2027-01-10", "0", false},
      {"days that are no number", "2027-01-10", "7d", false},
      {"more than a year", "2027-01-10", "366", false},
      {"a start that is no date", "next week", "7", false},
  };
  for (const auto& c : cases) {
    std::string problem;
    auto window = NPRollout::windowOfSection(*section(c.start, c.days), &problem);
    EXPECT_EQ(window.has_value(), c.window) << c.what;
    EXPECT_EQ(problem.empty(), c.window || (c.start.empty() && c.days.empty())) << c.what;
  }
  auto window = NPRollout::windowOfSection(*section("2027-01-10", "7"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->start.secondsSince1970, kStart);
  EXPECT_EQ(window->days, 7);
}

// The day each installation gets it, and the moment it is offered: held back until its day
// begins, offered from that second on. The days are pinned, so that the publisher's plan and
// every installer in the field agree on them.
TEST_F(Rollout, DaysForInstallationsAndDates) {
  struct Case {
    std::string id;
    int days;
    int day;
  } cases[] = {
      {"A", 7, 2}, {"B", 7, 5}, {"C", 7, 2},
      {"D", 7, 1}, {"A", 1, 1}, {"9F2C61E0-8B7A-4D21-A1C3-5E7F00112233", 30, 0},
  };
  for (auto& c : cases) {
    auto s = section("2027-01-10", std::to_string(c.days));
    const int day = NPRollout::dayOfWindow(c.id, s->name(), c.days);
    if (c.day == 0) c.day = day;  // no pinned value: the bounds still hold
    EXPECT_EQ(day, c.day) << c.id;
    EXPECT_GE(day, 1);
    EXPECT_LE(day, c.days);
    NPRollout::setInstallationIdentifierOverride(c.id);
    const double from = kStart + (day - 1) * kDay;
    EXPECT_EQ(
        NPRollout::availableFrom(*NPRollout::windowOfSection(*s), c.id, s->name()).secondsSince1970,
        from)
        << c.id;
    const std::pair<double, bool> dates[] = {{kStart - kDay, true},
                                             {from - 1, true},
                                             {from, false},
                                             {from + 1, false},
                                             {kStart + c.days * kDay, false}};
    for (const auto& [now, heldBack] : dates) {
      NPRollout::setClockOverride(foundation::Date{now});
      EXPECT_EQ(NPRollout::isHeldBack(*s, false), heldBack) << c.id << " at " << now;
      EXPECT_FALSE(NPRollout::isHeldBack(*s, true)) << "a first installation never waits";
    }
  }
}

// A seventh of the installations on day one of a seven-day window, and the others spread over
// the remaining days; one installation is not first for every package.
TEST_F(Rollout, BucketsSpreadInstallationsOverTheDays) {
  std::map<int, int> perDay;
  int firstForBoth = 0;
  const int installations = 7000;
  for (int i = 0; i < installations; ++i) {
    const std::string id = "installation-" + std::to_string(i);
    const int day = NPRollout::dayOfWindow(id, "Mac_Application_3.2", 7);
    ++perDay[day];
    if (day == 1 && NPRollout::dayOfWindow(id, "Mac_Application_3.3", 7) == 1) ++firstForBoth;
  }
  ASSERT_EQ(perDay.size(), 7u);
  for (const auto& [day, count] : perDay) {
    EXPECT_GT(count, 850) << "day " << day;
    EXPECT_LT(count, 1150) << "day " << day;
  }
  EXPECT_LT(firstForBoth, 250) << "the same installations would be first every time";
}

TEST_F(Rollout, TestersSkipTheWait) {
  auto s = section("2027-01-10", "7");
  NPRollout::setInstallationIdentifierOverride("B");  // day 5
  NPRollout::setClockOverride(foundation::Date{kStart});
  EXPECT_TRUE(NPRollout::isHeldBack(*s, false));
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->setBool(NPRolloutWaitDisabledKey, true);
  EXPECT_FALSE(NPRollout::isHeldBack(*s, false));
  defaults->removeObjectForKey(NPRolloutWaitDisabledKey);
  EXPECT_TRUE(NPRollout::isHeldBack(*s, false));
}

// The identifier is made once, at random, and kept in the settings.
TEST_F(Rollout, InstallationIdentifierIsMadeOnceAndKept) {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(NPInstallationIdentifierKey);
  const std::string first = NPRollout::installationIdentifier();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(defaults->stringForKey(NPInstallationIdentifierKey), first);
  EXPECT_EQ(NPRollout::installationIdentifier(), first);
  defaults->removeObjectForKey(NPInstallationIdentifierKey);
  EXPECT_NE(NPRollout::installationIdentifier(), first);
  NPRollout::setInstallationIdentifierOverride("given");
  EXPECT_EQ(NPRollout::installationIdentifier(), "given");
}

}  // namespace
