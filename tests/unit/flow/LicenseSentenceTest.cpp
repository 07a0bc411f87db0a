// The license sentence as values: which words each link covers (the placeholder's, not an
// earlier occurrence of the same words), the site address setting, and where the license
// screen's parts go.
#include <gtest/gtest.h>

#include "Installer/Controllers/Flow/NPILicenseSentence.h"
#include "Installer/Controllers/Layout/NPILicenseLayout.h"

namespace {

const std::array<std::string, 3> kNames = {"Terms and Conditions", "Privacy Policy",
                                           "End User License Agreement"};
const std::array<std::string, 3> kURLs = {"https://s/t/", "https://s/p/", "https://s/e/"};

// The linked words of each link, in order.
std::vector<std::string> linkedWords(const NPILicenseSentence& s) {
  std::vector<std::string> words;
  for (const auto& link : s.links) words.push_back(s.text.substr(link.location, link.length));
  return words;
}

TEST(LicenseSentence, LinksCoverTheWordsOfTheirPlaceholders) {
  struct Case {
    const char* format;
    const char* text;
    std::vector<std::size_t> locations;  // of terms, privacy, license agreement
  };
  const Case cases[] = {
      // English: the same as the first occurrence.
      {"I agree to the %@, the %@ and the %@.",
       "I agree to the Terms and Conditions, the Privacy Policy and the End User License "
       "Agreement.",
       {15, 41, 64}},
      // The privacy policy's words occur before its placeholder: the placeholder's are linked.
      {"Privacy Policy matters. I agree to the %@, the %@ and the %@.",
       "Privacy Policy matters. I agree to the Terms and Conditions, the Privacy Policy and the "
       "End User License Agreement.",
       {39, 65, 88}},
      // A literal percent sign and a fourth placeholder (left out).
      {"100%% agreed: %@, %@, %@%@.",
       "100% agreed: Terms and Conditions, Privacy Policy, End User License Agreement.",
       {13, 35, 51}},
  };
  for (const Case& c : cases) {
    const auto s = composeLicenseSentence(c.format, kNames, kURLs);
    EXPECT_EQ(s.text, c.text) << c.format;
    ASSERT_EQ(s.links.size(), 3u) << c.format;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s.links[i].location, c.locations[i]) << c.format << " link " << i;
      EXPECT_EQ(s.links[i].url, kURLs[i]);
      EXPECT_EQ(s.links[i].kind, static_cast<NPILicenseLinkKind>(i));
    }
    EXPECT_EQ(linkedWords(s), (std::vector<std::string>(kNames.begin(), kNames.end())));
  }
}

TEST(LicenseSentence, MultiByteTextKeepsByteRanges) {
  const auto s = composeLicenseSentence("%@、%@、および%@に同意します。",
                                        {"利用規約", "プライバシーポリシー", "使用許諾契約"}, kURLs);
  EXPECT_EQ(linkedWords(s),
            (std::vector<std::string>{"利用規約", "プライバシーポリシー", "使用許諾契約"}));
  EXPECT_EQ(s.links[1].location, std::string("利用規約、").size());
}

TEST(LicenseSentence, ATranslationWithoutAPlaceholderLinksTheWordsWhereTheyStand) {
  // The license agreement written out instead of its placeholder; the privacy policy nowhere.
  const auto s = composeLicenseSentence(
      "I accept the %@ and the End User License Agreement.", kNames, kURLs);
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(s.links[0].kind, NPILicenseLinkKind::Terms);
  EXPECT_EQ(s.links[1].kind, NPILicenseLinkKind::LicenseAgreement);
  EXPECT_EQ(linkedWords(s), (std::vector<std::string>{"Terms and Conditions",
                                                      "End User License Agreement"}));
}

TEST(LicenseSentence, SiteAddressComesFromTheSettingWhenItIsAWebAddress) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, NPIDefaultLegalPagesURL},
      {"https://legal.norvale.example", "https://legal.norvale.example"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://norvale.example/de//", "https://norvale.example/de"},
      {"", NPIDefaultLegalPagesURL},
      {"file:///etc", NPIDefaultLegalPagesURL},
      {"javascript:alert(1)", NPIDefaultLegalPagesURL},
      {"norvale.example", NPIDefaultLegalPagesURL},
      {"https://norvale.example/?page=", NPIDefaultLegalPagesURL},
      {"https://norvale.example/#", NPIDefaultLegalPagesURL},
  };
  for (const auto& [setting, site] : cases)
    EXPECT_EQ(legalPagesSiteFor(setting), site) << setting.value_or("(unset)");
  EXPECT_EQ(legalPageURLs("https://n.example")[1],
            "https://n.example/legal-privacy/privacy-policy/");
}

TEST(LicenseLayout, PartsStackAboveTheButtons) {
  // A two-line sentence (30 points) above buttons whose top is at 84.
  const auto l = licenseLayout({104, 111, 416, 40}, 30, 84, 16, 30, 64, 64, 600, 376);
  EXPECT_EQ(l.area, (NPIFrame{104, 111, 416, 30}));
  EXPECT_EQ(l.checkboxY, 111 + 30 - 2 - 16);
  EXPECT_EQ(l.productName, (NPIFrame{0, 141 + 36, 600, 30}));
  EXPECT_EQ(l.mark, (NPIFrame{268, 177 + 30 + 12, 64, 64}));

  // A sentence so tall that the mark would pass the limit: the name closes up to the sentence.
  const auto tall = licenseLayout({104, 111, 416, 40}, 140, 84, 16, 30, 64, 64, 600, 376);
  EXPECT_EQ(tall.mark.y + tall.mark.height, 376);
  EXPECT_GE(tall.productName.y, tall.area.y + tall.area.height);
  const auto taller = licenseLayout({104, 111, 416, 40}, 260, 84, 16, 30, 64, 64, 600, 376);
  EXPECT_EQ(taller.productName.y, taller.area.y + taller.area.height) << "never over the text";
}

}  // namespace
