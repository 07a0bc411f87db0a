// Fonts: a family at a point size and weight, with the metrics text layout uses.
//
// Font objects are immutable and shared (std::shared_ptr<Font>); a lookup that finds no such
// font answers null. The system font is Inter when it is installed, else fontconfig's
// sans-serif. Characters a font lacks come from the Noto Sans CJK face of the user's first
// language (LANGUAGE, else the message locale: Japanese, Korean, Simplified or Traditional
// Chinese) when it is installed, else from fontconfig's fallback. One point of size is one
// unit of Kit's geometry. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/Kit/Geometry.h"

namespace kit {

namespace FontWeight {
inline constexpr int regular = 400;
inline constexpr int medium = 500;
inline constexpr int semibold = 600;
inline constexpr int bold = 700;
}  // namespace FontWeight

class Font {
 public:
  // The system font at that size and weight (100..900; 400 regular, 500 medium, 700 bold).
  static std::shared_ptr<Font> systemFontOfSize(CGFloat size, int weight = FontWeight::regular);
  static std::shared_ptr<Font> boldSystemFontOfSize(CGFloat size) {
    return systemFontOfSize(size, FontWeight::bold);
  }
  // A font by name: a family name ("Inter") or "Family-Style" ("Inter-Medium"). Null when no
  // installed family has that name.
  static std::shared_ptr<Font> fontWithName(const std::string& name, CGFloat size);
  // The family the system font uses on this machine.
  static std::string systemFontFamily();

  const std::string& familyName() const { return family_; }
  CGFloat pointSize() const { return size_; }
  int weight() const { return weight_; }
  // The same family and weight at another size.
  std::shared_ptr<Font> withSize(CGFloat size) const;

  // Metrics in points. The descender is negative (below the baseline), as in the platform's
  // convention, so ascender() - descender() is the font's full extent.
  CGFloat ascender() const;
  CGFloat descender() const;
  CGFloat leading() const;
  CGFloat capHeight() const;
  CGFloat xHeight() const;
  // Height of one line as text layout sets it: ascender - descender + leading.
  CGFloat defaultLineHeight() const;
  // Advance width of a one-line text in this font.
  CGFloat widthOfString(const std::string& text) const;

  std::string description() const;
  bool operator==(const Font& other) const;

  // Kit's backend object behind the font (opaque outside Kit).
  struct Impl;
  const Impl& impl() const { return *impl_; }
  Font(std::string family, CGFloat size, int weight);
  ~Font();

 private:
  std::string family_;
  CGFloat size_;
  int weight_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
