// Text views: show attributed text wrapped to their width, with links, and selection when
// selectable. The text lives in a TextStorage; editing it redraws the view. Kit's text views
// show text (users select and copy it; they do not type into it).
//
// Layout: the text sits in a container as wide as the view minus the horizontal inset, with
// the container's line-fragment padding (5 points) left and right of each line, from the top
// of the view down. A text view that is the document of a scroll view keeps the scroll view's
// width and a height that fits its text (at least the visible height); elsewhere it keeps the
// frame it is given.
//
// Links: a click on a link asks the link handler; when there is none or it answers false
// (not handled), the link opens with the desktop's default handler. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/View.h"

namespace kit {

class TextEngine;
class TextView;

// The text of a text view: an attributed string that tells its view of every change.
class TextStorage : public AttributedString {
 public:
  explicit TextStorage(TextView& owner) : owner_(owner) {}
  TextStorage(const TextStorage&) = delete;
  TextStorage& operator=(const TextStorage&) = delete;

 protected:
  void didChange() override;

 private:
  TextView& owner_;
};

class TextView : public View {
 public:
  using LinkHandler =
      std::function<bool(TextView& view, const std::string& link, std::size_t characterIndex)>;

  explicit TextView(const Rect& frame = {});
  ~TextView() override;

  TextStorage& textStorage() { return storage_; }
  const TextStorage& textStorage() const { return storage_; }
  std::string string() const { return storage_.string(); }
  // Replaces the text with plain text in the typing attributes (font, text colour, default
  // paragraph style).
  void setString(std::string text);

  // Setting these applies them to the whole text and to text set later.
  const std::shared_ptr<Font>& font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  // Applies to text set later and to text without a paragraph style of its own.
  const ParagraphStyle& defaultParagraphStyle() const { return paragraph_; }
  void setDefaultParagraphStyle(const ParagraphStyle& style);

  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);

  // Laid over the text of links when drawn (by default blue and underlined).
  const TextAttributes& linkTextAttributes() const { return linkAttributes_; }
  void setLinkTextAttributes(const TextAttributes& attributes);
  void setLinkClickHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }

  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable);
  Range selectedRange() const { return selection_; }
  void setSelectedRange(Range range);
  // Space between the view's edges and the text container (left/right, top/bottom).
  Size textContainerInset() const { return inset_; }
  void setTextContainerInset(Size inset);
  CGFloat lineFragmentPadding() const { return padding_; }
  void setLineFragmentPadding(CGFloat padding);

  // The rectangle the text uses in a container of width containerWidth with that padding:
  // what a text view of that width lays out.
  static Rect usedRectForText(const AttributedString& text, CGFloat containerWidth,
                              CGFloat lineFragmentPadding = 5);
  // As the document of a scroll view: takes the height that fits the text (at least the
  // visible height). Elsewhere it does nothing.
  void sizeToFit();
  // The byte index of the character under a point of the view, none beside the text.
  std::optional<std::size_t> characterIndexForPoint(Point point) const;
  // The rectangles (one per line it spans) that a range of the text covers, in the view's
  // coordinates: where a link is drawn, and where it can be clicked.
  std::vector<Rect> rectsForCharacterRange(Range range) const;

  void setFrame(const Rect& frame) override;
  void draw(const Rect& dirtyRect, GraphicsContext& context) override;
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;
  void keyDown(const Event& event) override;
  void resetCursorRects() override;
  bool acceptsFirstResponder() const override { return selectable_; }
  bool mouseDownCanMoveWindow() const override { return false; }

  // Read as text; each link of the text is a link element of it (named by its text), and
  // pressing one is a click on it.
  std::string accessibilityValue() const override { return string(); }
  // The link elements, in the order of the text.
  const std::vector<std::shared_ptr<AccessibilityElement>>& accessibilityLinks() const {
    return accessibilityCustomElements();
  }

 protected:
  AccessibilityRole defaultAccessibilityRole() const override {
    return AccessibilityRole::staticText;
  }
  std::string defaultAccessibilityLabel() const override { return string(); }

 private:
  friend class TextStorage;
  void textDidChange();
  void updateAccessibilityLinks();
  void placeAccessibilityLinks();
  // Opens a link as a click on it does.
  void followLink(const std::string& link, std::size_t characterIndex);
  TextAttributes typingAttributes() const;
  const TextEngine& engine() const;
  Point toContainer(Point viewPoint) const;
  Rect textRect() const;

  TextStorage storage_;
  std::shared_ptr<Font> font_;
  Color textColor_ = Color::blackColor();
  ParagraphStyle paragraph_;
  std::optional<Color> background_ = Color::whiteColor();
  bool drawsBackground_ = true;
  TextAttributes linkAttributes_;
  LinkHandler linkHandler_;
  bool selectable_ = true;
  Range selection_;
  std::size_t selectionAnchor_ = 0;
  bool selecting_ = false;
  std::optional<std::pair<std::string, std::size_t>> pressedLink_;
  Size inset_;
  CGFloat padding_ = 5;
  std::string accessibleText_;  // the text the service was last told
  mutable std::unique_ptr<TextEngine> engine_;
};

}  // namespace kit
