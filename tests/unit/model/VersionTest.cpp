// Version comparison and the two other readings of system versions.
#include <gtest/gtest.h>

#include <limits>

#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace {

// Pins down two readings of version text that order differently. compareVersion goes through the
// dotted parts as whole numbers and counts missing ones as zero, so 1.10 is above 1.9. floatValue
// reads a single decimal number, so 10.9 is above 10.13. The last test covers the system version,
// cut to major and minor.
TEST(VersionComparison, Table) {
  struct Case {
    const char* a;
    std::optional<std::string_view> b;
    int expected;
  } cases[] = {
      {"1.0", "1.0.0", 0},
      {"1.10", "1.9", 1},
      {"2", "10", -1},
      {"1.2b", "1.2", 0},
      {"1.a", "1.0", 0},
      {" 3", "3", 0},
      {"1. 3", "1.3", 0},
      {"-1", "0", -1},
      {"+2", "2", 0},
      {"", "0", 0},
      {"1", std::nullopt, 1},
      {"0", std::nullopt, 0},
      {"1..2", "1.0.2", 0},
      {"3.1.0.12", "3.1.0.9", 1},
      {"3.1.0.12", "3.1.1", -1},
      {"10.0", "9.99.99", 1},
      {"1.0.0.0.1", "1", 1},
      {"99999999999999999999", "9223372036854775807", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionComparison::compareVersion(c.a, c.b), c.expected)
        << c.a << " vs " << (c.b ? std::string(*c.b) : "(absent)");
    if (c.b) {  // the ordering is antisymmetric
      EXPECT_EQ(VersionComparison::compareVersion(*c.b, std::string_view(c.a)), -c.expected);
    }
  }
}

// Numbers too large for 64 bits stop at the limit and do not wrap. That is why the last row of the
// table above expects 0: its twenty nines become 9223372036854775807.
TEST(VersionComparison, ComponentsSaturate) {
  EXPECT_EQ(VersionComparison::integerValue("-99999999999999999999"),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(VersionComparison::integerValue("-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(VersionComparison::integerValue("9223372036854775807x"),
            std::numeric_limits<std::int64_t>::max());
}

// Takes the longest leading number and ignores the rest: "11.0.1" gives 11.0, and "1e" gives 1
// because no digits follow the exponent sign.
TEST(VersionComparison, DecimalReadingOrdersAsFractions) {
  using V = VersionComparison;
  EXPECT_FLOAT_EQ(V::floatValue("10.10"), V::floatValue("10.1"));
  EXPECT_GT(V::floatValue("10.9"), V::floatValue("10.13"));
  EXPECT_LT(V::floatValue("10.0"), V::floatValue("10.13"));
  EXPECT_FLOAT_EQ(V::floatValue("  11.0.1"), 11.0f);
  EXPECT_FLOAT_EQ(V::floatValue("-2.5e1x"), -25.0f);
  EXPECT_FLOAT_EQ(V::floatValue(".5"), 0.5f);
  EXPECT_FLOAT_EQ(V::floatValue("abc"), 0.0f);
  EXPECT_FLOAT_EQ(V::floatValue("0x10"), 0.0f);  // no hexadecimal reading
  EXPECT_FLOAT_EQ(V::floatValue("inf"), 0.0f);
  EXPECT_FLOAT_EQ(V::floatValue("1e"), 1.0f);
}

TEST(OSVersion, MajorAndMinorOnly) {
  struct Case {
    foundation::OperatingSystemVersion v;
    const char* expected;
  } cases[] = {
      {{10, 15, 7}, "10.15"}, {{11, 2, 3}, "11.2"}, {{11, 0, 1}, "11.0"}, {{0, 0, 0}, "0.0"}};
  for (const auto& c : cases) {
    foundation::ProcessInfo::setOperatingSystemVersionOverride(c.v);
    EXPECT_EQ(NPUpdateHelper::OSVersion(), c.expected);
  }
  // The override is set through a static call and would otherwise stay in force for later tests.
  foundation::ProcessInfo::setOperatingSystemVersionOverride(std::nullopt);
}

}  // namespace
