// The license sentence and its three links: the localized format of "IDS_INSTALLER_ACCEPT"
// with its three "%@" placeholders filled, in order, by the names of the terms, the privacy
// policy and the license agreement, each name a link to its page on the maker's web site.
//
// A link covers the words that filled its placeholder, so a translation that also uses a
// name's words earlier in the sentence still links the right place. A name whose placeholder
// the format lacks links its first occurrence in the sentence, if it occurs at all.
//
// The pages live under the site address of the setting "LegalPagesURL" (scheme and host, for
// example "https://www.norvale.example"); the registered default comes from the installer's
// defaults resource. Pure functions apart from reading that setting and the translations;
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Which link: the order of the placeholders and of the keyboard walk.
enum class NPILicenseLinkKind { Terms = 0, Privacy = 1, LicenseAgreement = 2 };

struct NPILicenseLink {
  NPILicenseLinkKind kind;
  std::string name;  // the words shown, e.g. "Privacy Policy"
  std::string url;   // the page's address
  // Byte range of the name in the sentence's UTF-8 text.
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const NPILicenseLink&) const = default;
};

struct NPILicenseSentence {
  std::string text;
  // The links found in the text, in the order terms, privacy, license agreement (a name that
  // does not occur in the text has no link).
  std::vector<NPILicenseLink> links;
};

// The setting that holds the legal pages' site address.
inline constexpr const char* NPILegalPagesURLKey = "LegalPagesURL";
// Used when the setting is missing or is not an http or https address.
inline constexpr const char* NPIDefaultLegalPagesURL = "https://www.norvale.example";

// The page paths of the three links (with a final slash), and the license agreement's address
// as its own handler opens it (without one).
inline constexpr std::array<const char*, 3> NPILegalPagePaths = {
    "/legal-privacy/terms-and-conditions/", "/legal-privacy/privacy-policy/",
    "/legal-privacy/end-user-license-agreement/"};
inline constexpr const char* NPILicenseAgreementPathWithoutSlash =
    "/legal-privacy/end-user-license-agreement";

// Fills format's "%@" placeholders with names (in order) and finds the link ranges. "%%" is a
// literal percent sign; placeholders beyond the third are left out.
NPILicenseSentence composeLicenseSentence(const std::string& format,
                                          const std::array<std::string, 3>& names,
                                          const std::array<std::string, 3>& urls);

// The site address to use for a setting's value: the value without a final slash when it is an
// absolute http or https address with a host, else the default.
std::string legalPagesSiteFor(const std::optional<std::string>& setting);
// The site address from the settings store.
std::string legalPagesSite();
// site + path for each link.
std::array<std::string, 3> legalPageURLs(const std::string& site);

// The sentence in the user's language with the links to the configured site.
NPILicenseSentence localizedLicenseSentence();
