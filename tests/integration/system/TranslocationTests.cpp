// The translocation query: the real (absent) framework, a stand-in, and one lacking a function.
#include <gtest/gtest.h>

#include "Platform/System/Translocation.h"

namespace {

const std::string kTranslocatedBundle =
    "/private/var/folders/tr/AppTranslocation/4F1C/d/Corvane Installer.app";

class TranslocationQuery : public ::testing::Test {
 protected:
  void TearDown() override { sys::setSecurityFrameworkPath(std::nullopt); }
};

TEST_F(TranslocationQuery, WithoutTheFrameworkNothingIsTranslocated) {
  std::string original = "untouched";
  EXPECT_FALSE(sys::isTranslocated(kTranslocatedBundle, &original));
  EXPECT_EQ(original, "untouched");
}

TEST_F(TranslocationQuery, AskTheFrameworkForTheRealPlace) {
  sys::setSecurityFrameworkPath(CORVANE_TRANSLOCATION_STANDIN);
  std::string original = "untouched";
  EXPECT_TRUE(sys::isTranslocated(kTranslocatedBundle, &original));
  EXPECT_EQ(original, "/Applications/Corvane Installer.app");
  // The place for the original path is optional.
  EXPECT_TRUE(sys::isTranslocated(kTranslocatedBundle));

  // The successful query above overwrote the text, so it is set again to show that a negative
  // answer leaves it alone.
  original = "untouched";
  EXPECT_FALSE(sys::isTranslocated("/Applications/Corvane Installer.app", &original));
  EXPECT_EQ(original, "untouched");
}

TEST_F(TranslocationQuery, AMissingFunctionMeansNotTranslocated) {
  sys::setSecurityFrameworkPath(CORVANE_TRANSLOCATION_STANDIN_PARTIAL);
  EXPECT_FALSE(sys::isTranslocated(kTranslocatedBundle));
}

}  // namespace
