/*
 * Measures wrapped text by laying out an attributed string: both overloads answer 0 for unusable
 * input, then share one helper that returns the height of the rectangle the layout used.
 */
#include "Core/Extensions/HeightCalculate.h"

#include "Platform/Kit/TextView.h"

namespace {

double measure(const std::string& text, const kit::TextAttributes& attributes, double width) {
  const kit::AttributedString storage(text, attributes);
  return kit::TextView::usedRectForText(storage, width, HeightCalculate::kLineFragmentPadding)
      .height();
}

}  // namespace

double HeightCalculate::heightWithString(const std::optional<std::string>& text,
                                         const std::shared_ptr<kit::Font>& font, double width) {
  // Only a negative width is refused; a width of 0 or a present but empty text still goes to the
  // layout.
  if (!text || !font || width < 0) return 0;
  kit::TextAttributes attributes;
  attributes.font = font;
  return measure(*text, attributes, width);
}

double HeightCalculate::heightWithString(const std::optional<std::string>& text,
                                         const std::optional<kit::TextAttributes>& attributes,
                                         double width) {
  if (!text || !attributes || width < 0) return 0;
  return measure(*text, *attributes, width);
}
