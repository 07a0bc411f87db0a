// Attributed text: a UTF-8 text with runs of attributes (font, colours, paragraph style, link,
// underline). Ranges count bytes of the UTF-8 text, so ranges found with std::string::find
// apply directly.
//
// A value type; copies are independent. Attributes a run does not set fall back at layout time
// to the system font of 12 points, black and the default paragraph style. Main thread only for
// measuring and drawing (they use the text engine); building and editing work on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Font.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/ParagraphStyle.h"

namespace kit {

class GraphicsContext;

enum class UnderlineStyle : int { none = 0, single = 1 };

struct TextAttributes {
  std::shared_ptr<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<ParagraphStyle> paragraphStyle;
  // A web address; text views draw such ranges with their link attributes and report clicks.
  std::optional<std::string> link;
  std::optional<UnderlineStyle> underlineStyle;

  // The attributes set in other replace these; the others stay.
  void merge(const TextAttributes& other);
  bool empty() const;
  bool operator==(const TextAttributes& other) const;
};

enum class AttributeKey { font, foregroundColor, backgroundColor, paragraphStyle, link, underline };

class AttributedString {
 public:
  struct Run {
    Range range;
    TextAttributes attributes;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, const TextAttributes& attributes = {});
  AttributedString(const AttributedString&) = default;
  AttributedString& operator=(const AttributedString&) = default;
  virtual ~AttributedString() = default;

  const std::string& string() const { return text_; }
  std::size_t length() const { return text_.size(); }
  // Maximal ranges of equal attributes, in order, covering the whole text.
  const std::vector<Run>& runs() const { return runs_; }

  // The attributes at index (those of the last character when index is the length; none for an
  // empty text); effectiveRange receives the run's range.
  TextAttributes attributesAt(std::size_t index, Range* effectiveRange = nullptr) const;

  // Editing. Ranges are clamped to the text.
  void setAttributes(const TextAttributes& attributes, Range range);
  void addAttributes(const TextAttributes& attributes, Range range);
  void removeAttribute(AttributeKey key, Range range);
  // Replaces a range by other text; plain text takes the attributes of the first replaced
  // character (or of the character before an empty range).
  void replaceCharacters(Range range, const AttributedString& replacement);
  void replaceCharacters(Range range, const std::string& replacement);
  void append(const AttributedString& other);
  void setAttributedString(const AttributedString& other);
  Range fullRange() const { return {0, length()}; }

  // Measurement: size() lays each paragraph out on one line; boundingRectWithSize wraps at
  // size.width (no limit when the width is 0 or less) and answers the rectangle the lines use,
  // with its origin at (0, 0).
  Size size() const;
  Rect boundingRectWithSize(Size size) const;

  // Drawing, top-aligned inside rect and wrapped at its width; drawAtPoint puts the bottom left
  // of the unwrapped text's box at point.
  void drawInRect(GraphicsContext& context, const Rect& rect) const;
  void drawAtPoint(GraphicsContext& context, Point point) const;

  bool operator==(const AttributedString& other) const;

 protected:
  // Called after every change of text or attributes.
  virtual void didChange() {}

 private:
  // Splits runs so that a run boundary falls at index.
  void splitAt(std::size_t index);
  void coalesce();
  Range clamp(Range r) const;
  template <class F>
  void forRunsIn(Range range, F&& f);

  std::string text_;
  std::vector<Run> runs_;
};

}  // namespace kit
