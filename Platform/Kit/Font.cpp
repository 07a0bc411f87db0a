#include "Platform/Kit/Font.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/QtBridge.h"

namespace kit {

// Metrics are taken against the shared reference device, not the surface being painted, so a
// measured width does not depend on where the text is drawn.
struct Font::Impl {
  QFont font;
  QFontMetricsF metrics;
  explicit Impl(const QFont& f) : font(f), metrics(f, &referenceDevice()) {}
};

namespace {

// The worker that loads fontconfig's configuration; joined by the first font, or at exit.
struct FontConfigurationLoader {
  std::thread worker;
  ~FontConfigurationLoader() { join(); }
  void join() {
    if (worker.joinable()) worker.join();
  }
};

FontConfigurationLoader& loader() {
  static FontConfigurationLoader l;
  return l;
}

}  // namespace

void startLoadingFontConfiguration() {
  if (loader().worker.joinable()) return;
  loader().worker = std::thread([] { FcInit(); });
}

void awaitFontConfiguration() {
  loader().join();
}

namespace {

bool familyInstalled(const QString& family) {
  Application::shared();  // the font database needs the toolkit running
  awaitFontConfiguration();
  const QStringList families = QFontDatabase::families();
  return std::any_of(families.begin(), families.end(),
                     [&](const QString& f) { return f.compare(family, Qt::CaseInsensitive) == 0; });
}

// The constructor asks this for each font it makes in a CJK language, and a miss scans the whole
// family list, so answers are kept for the life of the process. A family installed later goes
// unnoticed.
bool familyInstalledCached(const QString& family) {
  static std::map<QString, bool> known;
  auto [at, added] = known.try_emplace(family, false);
  if (added) at->second = familyInstalled(family);
  return at->second;
}

// Han characters are drawn differently in Japan, Korea, mainland China and Taiwan or Hong Kong:
// text takes the CJK face of the user's first language, as the platform's font cascade does,
// rather than whichever one fontconfig happens to list first.
QString cjkFamilyForLanguage(std::string language) {
  // Keeps the first entry of a colon-separated list, without encoding or modifier:
  // "zh_TW.UTF-8:en" becomes "zh_TW".
  language = language.substr(0, language.find_first_of(":.@"));
  std::replace(language.begin(), language.end(), '-', '_');
  auto is = [&](const char* prefix) { return language.rfind(prefix, 0) == 0; };
  if (is("ja")) return "Noto Sans CJK JP";
  if (is("ko")) return "Noto Sans CJK KR";
  // The order of the Chinese tests matters: plain "zh" matches all of these tags, and "zh_Hant"
  // would also take "zh_Hant_HK", so the longer prefixes come first.
  if (is("zh_HK") || is("zh_MO") || is("zh_Hant_HK")) return "Noto Sans CJK HK";
  if (is("zh_TW") || is("zh_Hant")) return "Noto Sans CJK TC";
  if (is("zh")) return "Noto Sans CJK SC";
  return {};
}

// The user's languages as the translations read them (LANGUAGE, else the message locale).
std::string languages() {
  return foundation::languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                              std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Matches one-word style names in any case; the -1 for an unknown style makes fontWithName answer
// null.
int weightForStyle(const QString& style) {
  const QString s = style.toLower();
  if (s == "thin") return 100;
  if (s == "extralight" || s == "ultralight") return 200;
  if (s == "light") return 300;
  if (s == "regular" || s == "normal" || s == "book") return 400;
  if (s == "medium") return 500;
  if (s == "semibold" || s == "demibold") return 600;
  if (s == "bold") return 700;
  if (s == "extrabold" || s == "heavy") return 800;
  if (s == "black") return 900;
  return -1;
}

}  // namespace

Font::Font(std::string family, CGFloat size, int weight)
    : family_(std::move(family)), size_(size), weight_(weight) {
  Application::shared();
  awaitFontConfiguration();
  QFont f(toQString(family_));
  f.setPointSizeF(std::max<CGFloat>(size, 0.01));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  f.setStyleHint(QFont::SansSerif);
  if (const QString cjk = cjkFamilyForLanguage(languages());
      !cjk.isEmpty() && familyInstalledCached(cjk))
    f.setFamilies({toQString(family_), cjk});
  // Glyph positions must not snap to the pixel grid of the 72 dpi layout device: the same text
  // is drawn at other scales, and its measured width has to hold there too.
  f.setHintingPreference(QFont::PreferNoHinting);
  impl_ = std::make_unique<Impl>(f);
}

Font::~Font() = default;

std::string Font::systemFontFamily() {
  static const std::string family = [] {
    if (familyInstalled("Inter")) return std::string("Inter");
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    sans.setFamily("Sans Serif");
    // QFontInfo reports the family Qt really matched, not the generic name that was asked for.
    return fromQString(QFontInfo(sans).family());
  }();
  return family;
}

std::shared_ptr<Font> Font::systemFontOfSize(CGFloat size, int weight) {
  return std::make_shared<Font>(systemFontFamily(), size, weight);
}

std::shared_ptr<Font> Font::fontWithName(const std::string& name, CGFloat size) {
  const QString q = toQString(name);
  // The full name is tried first, so a family whose own name contains a dash is not split.
  if (familyInstalled(q)) return std::make_shared<Font>(name, size, FontWeight::regular);
  // Splits at the last dash: "My-Family-Bold" gives family "My-Family" and weight 700. A dash in
  // first place leaves no family and is rejected.
  const int dash = q.lastIndexOf('-');
  if (dash > 0) {
    const QString family = q.left(dash);
    const int weight = weightForStyle(q.mid(dash + 1));
    if (weight > 0 && familyInstalled(family))
      return std::make_shared<Font>(fromQString(family), size, weight);
  }
  return nullptr;
}

std::shared_ptr<Font> Font::withSize(CGFloat size) const {
  return std::make_shared<Font>(family_, size, weight_);
}

CGFloat Font::ascender() const {
  return impl_->metrics.ascent();
}
CGFloat Font::descender() const {
  // Qt gives the descent as a positive distance below the baseline, hence the sign change.
  return -impl_->metrics.descent();
}
CGFloat Font::leading() const {
  return impl_->metrics.leading();
}
CGFloat Font::capHeight() const {
  return impl_->metrics.capHeight();
}
CGFloat Font::xHeight() const {
  return impl_->metrics.xHeight();
}
CGFloat Font::defaultLineHeight() const {
  // Subtracting the negative descender adds it: ascender 12, descender -3 and leading 1 give 16.
  return ascender() - descender() + leading();
}

CGFloat Font::widthOfString(const std::string& text) const {
  return impl_->metrics.horizontalAdvance(toQString(text));
}

std::string Font::description() const {
  char b[160];
  // Text that does not fit in b is cut off, which a very long family name can cause.
  std::snprintf(b, sizeof b, "\"%s\" %gpt weight %d", family_.c_str(), size_, weight_);
  return b;
}

bool Font::operator==(const Font& other) const {
  // Compares what was requested, not the face Qt matched, and the sizes must be exactly equal.
  return family_ == other.family_ && size_ == other.size_ && weight_ == other.weight_;
}

const QFont& qtFont(const Font& font) {
  return font.impl().font;
}

}  // namespace kit
