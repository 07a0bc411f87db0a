// The installer's named fonts and the rule that drops medium and bold to regular for Chinese,
// Japanese and Korean users on screens that are not double-density.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Core/View/NPIFont.h"
#include "Platform/Kit/Screen.h"

namespace {

// In these rows only a scale of exactly 2.0 spares the listed languages: 1.5, 3.0 and an unknown
// scale all give regular. Hong Kong Chinese and a missing language keep their weight, and "jv-ID"
// guards against matching on the first letter alone.
TEST(FontRule, ScaleAndFirstLanguageDecide) {
  struct Case {
    std::optional<double> scale;
    std::optional<std::string> language;
    bool regular;
  } cases[] = {
      {2.0, "ja-JP", false},      {1.0, "ja-JP", true},       {1.0, "ko-KR", true},
      {1.0, "en-US", false},      {1.0, "zh-HK", false},      {1.0, "zh-Hans-CN", true},
      {1.0, "zh-Hant-TW", true},  {1.5, "ko", true},          {2.0, "zh-Hans", false},
      {std::nullopt, "ja", true}, {1.0, std::nullopt, false}, {1.0, "jv-ID", false},
      {3.0, "ja", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NPIFont::shouldUseRegularFontFor(c.scale, c.language), c.regular)
        << "scale " << c.scale.value_or(-1) << ", language " << c.language.value_or("(none)");
  }
}

// The character set after the dot and the modifier after the @ are dropped, and the underscore
// becomes a hyphen. China and Singapore gain the script Hans and Taiwan gains Hant, but Hong Kong
// gets none, and it is this tag without a script that the rule above leaves alone.
TEST(FontRule, LocaleNamesBecomeLanguageTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"ja_JP.UTF-8", "ja-JP"},
      {"zh_CN.UTF-8", "zh-Hans-CN"},
      {"zh_SG", "zh-Hans-SG"},
      {"zh_TW.UTF-8", "zh-Hant-TW"},
      {"zh_HK.UTF-8", "zh-HK"},
      {"ko_KR.eucKR@x", "ko-KR"},
      {"en", "en"},
      {"zh-Hant", "zh-Hant"},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(NPIFont::languageTagForLocale(locale), tag);
}

class NamedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the checks below, because TearDown also runs when one of them fails and then
    // needs the value to restore.
    if (const char* saved = std::getenv("LANGUAGE")) saved_ = saved;
    // The offscreen screen has one pixel per point, so only the language decides.
    auto screen = kit::Screen::mainScreen();
    ASSERT_TRUE(screen);
    // On a double-density screen the Japanese, Korean and mainland Chinese rows would keep their
    // weight and fail.
    ASSERT_EQ(screen->backingScaleFactor(), 1.0);
  }
  void TearDown() override {
    if (saved_) {
      setenv("LANGUAGE", saved_->c_str(), 1);
    } else {
      unsetenv("LANGUAGE");
    }
  }
  // Empty means that LANGUAGE was not set, so TearDown removes it instead of leaving an empty
  // value behind.
  std::optional<std::string> saved_;
};

TEST_F(NamedFonts, WeightFollowsTheFirstPreferredLanguage) {
  using Maker = std::function<NPIFont::FontPtr()>;
  struct Case {
    const char* languages;
    const char* name;
    Maker make;
    double size;
    int weight;
  } cases[] = {
      {"ja_JP:ja", "medium14", NPIFont::medium14, 14, kit::FontWeight::regular},
      {"ko_KR:ko", "bold16", NPIFont::bold16, 16, kit::FontWeight::regular},
      {"en_US:en", "bold16", NPIFont::bold16, 16, kit::FontWeight::bold},
      {"zh_HK:zh", "medium24", NPIFont::medium24, 24, kit::FontWeight::medium},
      {"zh_CN:zh", "bold20", NPIFont::bold20, 20, kit::FontWeight::regular},
      // Only the first language counts.
      {"en_GB:ja_JP", "medium12", NPIFont::medium12, 12, kit::FontWeight::medium},
      // The sf... operations ask for their weight whatever the language.
      {"ja_JP", "sfBoldFontWithSize 13", [] { return NPIFont::sfBoldFontWithSize(13); }, 13,
       kit::FontWeight::bold},
  };
  for (const auto& c : cases) {
    // Has to be set before the font is made, since the weight depends on it. With "ko_KR:ko"
    // first, bold16 keeps its 16 points but comes out in regular weight.
    setenv("LANGUAGE", c.languages, 1);
    auto font = c.make();
    ASSERT_TRUE(font) << c.name;
    EXPECT_EQ(font->pointSize(), c.size) << c.name << " for " << c.languages;
    EXPECT_EQ(font->weight(), c.weight) << c.name << " for " << c.languages;
  }
}

TEST_F(NamedFonts, EveryNamedFontHasItsSizeAndWeight) {
  // English keeps the rule out of play; under Japanese the medium and bold rows would come out
  // regular at this scale.
  setenv("LANGUAGE", "en_US", 1);
  using Maker = NPIFont::FontPtr (*)();
  const int regular = kit::FontWeight::regular, medium = kit::FontWeight::medium,
            bold = kit::FontWeight::bold;
  const std::tuple<Maker, double, int> fonts[] = {
      {NPIFont::regular12, 12, regular}, {NPIFont::regular13, 13, regular},
      {NPIFont::regular14, 14, regular}, {NPIFont::regular15, 15, regular},
      {NPIFont::regular16, 16, regular}, {NPIFont::regular18, 18, regular},
      {NPIFont::regular24, 24, regular}, {NPIFont::medium12, 12, medium},
      {NPIFont::medium14, 14, medium},   {NPIFont::medium15, 15, medium},
      {NPIFont::medium16, 16, medium},   {NPIFont::medium18, 18, medium},
      {NPIFont::medium24, 24, medium},   {NPIFont::bold20, 20, bold},
      {NPIFont::bold16, 16, bold},       {NPIFont::bold14, 14, bold},
      {NPIFont::bold12, 12, bold},
  };
  for (const auto& [make, size, weight] : fonts) {
    auto font = make();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), size);
    EXPECT_EQ(font->weight(), weight) << size;
    EXPECT_EQ(font->familyName(), kit::Font::systemFontFamily());
  }
}

}  // namespace
