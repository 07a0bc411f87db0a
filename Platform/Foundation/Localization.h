// Localized texts. Every lookup uses the default table with an empty fallback, so a key the
// table lacks is shown as the key itself. Tables are gettext catalogues (msgid = key) in the
// main bundle's Resources/locale/<lang>/LC_MESSAGES/Localizable.mo; English is always there.
#pragma once

#include <string>

namespace foundation {

std::string localizedString(const std::string& key);
// Chooses the catalogue folder explicitly (tools and tests); normally the main bundle's.
void setLocalizationDirectory(const std::string& folder);

}  // namespace foundation

#define NPLocalizedString(key) (::foundation::localizedString(key))
