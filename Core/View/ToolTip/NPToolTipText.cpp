/*
 * Turns bold marks into attributed runs by editing two copies of the text in step: a plain string
 * that is searched, and the attributed result.
 */
#include "Core/View/ToolTip/NPToolTipText.h"

kit::AttributedString NPToolTipAttributedText(const std::string& text,
                                              const kit::TextAttributes& attributes,
                                              const std::shared_ptr<kit::Font>& boldFont) {
  static const std::string open = "(b)", close = "(/b)";
  kit::AttributedString result(text, attributes);
  kit::TextAttributes bold = attributes;
  bold.font = boldFont;
  std::string plain = text;
  for (;;) {
    const auto start = plain.find(open);
    if (start == std::string::npos) break;
    const auto end = plain.find(close, start + open.size());
    if (end == std::string::npos) break;
    const std::string inner = plain.substr(start + open.size(), end - start - open.size());
    // For "a(b)x(/b)", start is 1 and end is 5, so the span covers 8 characters and becomes "x".
    const kit::Range span{start, end + close.size() - start};
    result.replaceCharacters(span, kit::AttributedString(inner, bold));
    // Keeps the next search's offsets valid in the attributed copy too.
    plain.replace(span.location, span.length, inner);
  }
  return result;
}
