/*
 * Edits a text and its attribute runs together, keeping runs_ sorted, without gaps, free of empty
 * runs and with no two equal neighbours. Attribute edits go through forRunsIn, which clamps the
 * range, splits runs at its two ends, changes the runs inside, then coalesces and calls didChange.
 * Replacing text splits the same way but builds a new run list around the inserted runs. Measuring
 * and drawing keep no layout between calls: each builds a TextEngine from the current text.
 */
#include "Platform/Kit/AttributedString.h"

#include <algorithm>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/TextEngine.h"

namespace kit {

// Can set attributes but not clear them; removeAttribute does that. An underlineStyle of none
// counts as set, so merging it overrides single.
void TextAttributes::merge(const TextAttributes& o) {
  if (o.font) font = o.font;
  if (o.foregroundColor) foregroundColor = o.foregroundColor;
  if (o.backgroundColor) backgroundColor = o.backgroundColor;
  if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
  if (o.link) link = o.link;
  if (o.underlineStyle) underlineStyle = o.underlineStyle;
}

bool TextAttributes::empty() const {
  return *this == TextAttributes();
}

bool TextAttributes::operator==(const TextAttributes& o) const {
  // Fonts compare by value, not by pointer, so neighbouring runs with separately made but equal
  // fonts still coalesce.
  const bool sameFont = (!font && !o.font) || (font && o.font && *font == *o.font);
  return sameFont && foregroundColor == o.foregroundColor && backgroundColor == o.backgroundColor &&
         paragraphStyle == o.paragraphStyle && link == o.link && underlineStyle == o.underlineStyle;
}

AttributedString::AttributedString(std::string text, const TextAttributes& attributes)
    : text_(std::move(text)) {
  if (!text_.empty()) runs_.push_back({{0, text_.size()}, attributes});
}

Range AttributedString::clamp(Range r) const {
  const std::size_t loc = std::min(r.location, text_.size());
  // Subtracting from the size, rather than adding location and length, cannot overflow on a huge
  // length. With 10 bytes of text, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
  return {loc, std::min(r.length, text_.size() - loc)};
}

TextAttributes AttributedString::attributesAt(std::size_t index, Range* effectiveRange) const {
  if (runs_.empty()) {
    if (effectiveRange) *effectiveRange = {};
    return {};
  }
  // A run exists, so the text has at least one byte and size() - 1 cannot wrap around.
  index = std::min(index, text_.size() - 1);
  for (const Run& run : runs_) {
    if (run.range.contains(index)) {
      if (effectiveRange) *effectiveRange = run.range;
      return run.attributes;
    }
  }
  return {};
}

void AttributedString::splitAt(std::size_t index) {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    // Strict on both sides: an index already on a boundary needs no split and must not produce an
    // empty run.
    if (index > run.range.location && index < run.range.end()) {
      // The tail is taken before the run is shortened, since end() depends on the length. The
      // insert may move the vector's storage and leave run dangling, so the function returns
      // straight after it.
      Run tail{{index, run.range.end() - index}, run.attributes};
      run.range.length = index - run.range.location;
      runs_.insert(runs_.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
      return;
    }
  }
}

void AttributedString::coalesce() {
  std::vector<Run> out;
  for (Run& run : runs_) {
    if (run.range.length == 0) continue;
    // Neighbouring runs touch, so extending the last one by the length is enough.
    if (!out.empty() && out.back().attributes == run.attributes)
      out.back().range.length += run.range.length;
    else
      out.push_back(std::move(run));
  }
  runs_ = std::move(out);
}

template <class F>
void AttributedString::forRunsIn(Range range, F&& f) {
  range = clamp(range);
  // An empty range leaves before didChange, so subclasses hear nothing of it.
  if (range.length == 0) return;
  splitAt(range.location);
  splitAt(range.end());
  // After the two splits no run straddles an end of the range, so f never touches attributes
  // outside it.
  for (Run& run : runs_)
    if (run.range.location >= range.location && run.range.end() <= range.end()) f(run.attributes);
  coalesce();
  didChange();
}

void AttributedString::setAttributes(const TextAttributes& attributes, Range range) {
  forRunsIn(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
  forRunsIn(range, [&](TextAttributes& a) { a.merge(attributes); });
}

void AttributedString::removeAttribute(AttributeKey key, Range range) {
  forRunsIn(range, [&](TextAttributes& a) {
    switch (key) {
      case AttributeKey::font:
        a.font.reset();
        break;
      case AttributeKey::foregroundColor:
        a.foregroundColor.reset();
        break;
      case AttributeKey::backgroundColor:
        a.backgroundColor.reset();
        break;
      case AttributeKey::paragraphStyle:
        a.paragraphStyle.reset();
        break;
      case AttributeKey::link:
        a.link.reset();
        break;
      case AttributeKey::underline:
        a.underlineStyle.reset();
        break;
    }
  });
}

// The new list is built in out, and the replacement's length is read, before text_ or runs_ is
// overwritten; that keeps appending a string to itself correct. didChange is called even when both
// the range and the replacement are empty.
void AttributedString::replaceCharacters(Range range, const AttributedString& replacement) {
  range = clamp(range);
  splitAt(range.location);
  splitAt(range.end());
  std::vector<Run> out;
  for (const Run& run : runs_)
    if (run.range.end() <= range.location) out.push_back(run);
  for (Run run : replacement.runs_) {
    run.range.location += range.location;
    out.push_back(std::move(run));
  }
  const std::size_t delta = replacement.length();
  for (Run run : runs_) {
    if (run.range.location >= range.end()) {
      // Subtracting first cannot go below zero, because the run starts at or after the range's
      // end. Replacing {2, 3} by 5 bytes moves a run from 8 to 8 - 3 + 5 = 10.
      run.range.location = run.range.location - range.length + delta;
      out.push_back(std::move(run));
    }
  }
  text_.replace(range.location, range.length, replacement.text_);
  runs_ = std::move(out);
  coalesce();
  didChange();
}

void AttributedString::replaceCharacters(Range range, const std::string& replacement) {
  range = clamp(range);
  // An insertion at 5 takes the attributes of byte 4, while one at 0 has nothing before it and
  // takes those of the first byte.
  const std::size_t from =
      range.length > 0 || range.location == 0 ? range.location : range.location - 1;
  replaceCharacters(range, AttributedString(replacement, attributesAt(from)));
}

void AttributedString::append(const AttributedString& other) {
  replaceCharacters(Range{length(), 0}, other);
}

// Notifies through didChange, which plain assignment does not do.
void AttributedString::setAttributedString(const AttributedString& other) {
  text_ = other.text_;
  runs_ = other.runs_;
  didChange();
}

Size AttributedString::size() const {
  return TextEngine(*this, TextEngine::Options{}).usedSize();
}

Rect AttributedString::boundingRectWithSize(Size size) const {
  TextEngine::Options options;
  // Only the width limits the layout; size.height is not used.
  options.width = size.width;
  return Rect({0, 0}, TextEngine(*this, options).usedSize());
}

void AttributedString::drawInRect(GraphicsContext& context, const Rect& rect) const {
  TextEngine::Options options;
  options.width = rect.width();
  TextEngine engine(*this, options);
  engine.draw(context, rect);
}

void AttributedString::drawAtPoint(GraphicsContext& context, Point point) const {
  TextEngine engine(*this, TextEngine::Options{});
  engine.draw(context, Rect(point, engine.usedSize()));
}

bool AttributedString::operator==(const AttributedString& other) const {
  // Since runs are maximal, equal text with equal attributes has the same run list, and comparing
  // run by run is enough.
  if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i].range != other.runs_[i].range ||
        !(runs_[i].attributes == other.runs_[i].attributes))
      return false;
  return true;
}

}  // namespace kit
