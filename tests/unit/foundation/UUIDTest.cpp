// Random version 4 UUIDs in upper-case text form.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Platform/Foundation/UUID.h"

namespace {

// Makes 1000 UUIDs and checks that each has version digit 4 and a variant digit of 8, 9, A or B,
// and that none repeats.
TEST(UUID, FormVersionAndUniqueness) {
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = foundation::makeUUIDString();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
