/*
 * Lays out, draws and hit-tests attributed text, and turns presses on it into a selection or a
 * followed link. The setters for text, text style and selected range drop the cached TextEngine,
 * and engine() builds a new one when something next needs the layout. Changes of the text arrive
 * from the storage at textDidChange(), which also refits the height and refreshes the
 * accessibility links. The engine measures downward from the top and the view upward, so points
 * and rectangles are flipped between them.
 */
#include "Platform/Kit/TextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "Platform/Kit/ClipView.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Internal/TextEngine.h"
#include "Platform/Kit/Window.h"
#include "Platform/Kit/Workspace.h"

namespace kit {

void TextStorage::didChange() {
  owner_.textDidChange();
}

TextView::TextView(const Rect& frame)
    : View(frame), storage_(*this), font_(Font::systemFontOfSize(12)) {
  linkAttributes_.foregroundColor = Color{0.0, 0.40, 0.85, 1};
  linkAttributes_.underlineStyle = UnderlineStyle::single;
}

TextView::~TextView() = default;

TextAttributes TextView::typingAttributes() const {
  TextAttributes a;
  a.font = font_;
  a.foregroundColor = textColor_;
  a.paragraphStyle = paragraph_;
  return a;
}

void TextView::setString(std::string text) {
  // textDidChange() clears a selection only when it ends past the new text, so one that still fits
  // would otherwise carry over to unrelated characters.
  selection_ = {};
  storage_.setAttributedString(AttributedString(std::move(text), typingAttributes()));
}

void TextView::setFont(std::shared_ptr<Font> font) {
  font_ = font ? std::move(font) : Font::systemFontOfSize(12);
  TextAttributes a;
  a.font = font_;
  storage_.addAttributes(a, storage_.fullRange());
  textDidChange();
}

void TextView::setTextColor(const Color& color) {
  textColor_ = color;
  TextAttributes a;
  a.foregroundColor = color;
  storage_.addAttributes(a, storage_.fullRange());
  textDidChange();
}

void TextView::setDefaultParagraphStyle(const ParagraphStyle& style) {
  paragraph_ = style;
  // The stored runs stay as they are; the style reaches them through options.defaults when
  // engine() is rebuilt.
  textDidChange();
}

void TextView::setBackgroundColor(std::optional<Color> color) {
  background_ = color;
  setNeedsDisplay(true);
}

void TextView::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void TextView::setLinkTextAttributes(const TextAttributes& attributes) {
  linkAttributes_ = attributes;
  textDidChange();
}

void TextView::setSelectable(bool selectable) {
  selectable_ = selectable;
  if (!selectable) selection_ = {};
  setNeedsDisplay(true);
}

// Clamps the location first, so the unsigned subtraction cannot wrap. In a text of 10 bytes {8, 5}
// becomes {8, 2} and {15, 3} becomes {10, 0}. The engine carries the selection in its options,
// hence the reset.
void TextView::setSelectedRange(Range range) {
  const std::size_t loc = std::min(range.location, storage_.length());
  selection_ = {loc, std::min(range.length, storage_.length() - loc)};
  engine_.reset();
  setNeedsDisplay(true);
}

void TextView::setTextContainerInset(Size inset) {
  inset_ = inset;
  textDidChange();
}

void TextView::setLineFragmentPadding(CGFloat padding) {
  padding_ = padding;
  textDidChange();
}

Rect TextView::usedRectForText(const AttributedString& text, CGFloat width, CGFloat padding) {
  TextEngine::Options options;
  options.width = width;
  options.lineFragmentPadding = padding;
  return Rect({0, 0}, TextEngine(text, options).usedSize());
}

// The engine and a stale selection go first, before a later step can lay out with them. The links
// come after sizeToFit(), because a new height moves the text within the view.
void TextView::textDidChange() {
  engine_.reset();
  if (selection_.end() > storage_.length()) selection_ = {};
  sizeToFit();
  discardCursorRects();
  setNeedsDisplay(true);
  updateAccessibilityLinks();
  // Font and colour changes come through here too; only a change of the characters is announced.
  if (storage_.string() != accessibleText_) {
    accessibleText_ = storage_.string();
    accessibilityPostNotification(*this, AccessibilityNotification::titleChanged);
  }
}

void TextView::updateAccessibilityLinks() {
  // Elements left from an earlier text must still be cleared when the last link goes, so both
  // conditions are needed.
  if (accessibilityCustomElements().empty() &&
      std::none_of(storage_.runs().begin(), storage_.runs().end(),
                   [](const auto& run) { return run.attributes.link.has_value(); }))
    return;
  std::vector<std::shared_ptr<AccessibilityElement>> links;
  const std::string text = storage_.string();
  for (const auto& run : storage_.runs()) {
    if (!run.attributes.link) continue;
    auto element = std::make_shared<AccessibilityElement>(
        AccessibilityRole::link, text.substr(run.range.location, run.range.length));
    std::weak_ptr<Responder> weak = weak_from_this();
    const std::string link = *run.attributes.link;
    const std::size_t index = run.range.location;
    element->setActions({AccessibilityAction::press}, [weak, link, index](AccessibilityAction) {
      auto self = std::static_pointer_cast<TextView>(weak.lock());
      if (!self) return false;
      self->followLink(link, index);
      return true;
    });
    element->setAccessibilityHelp(link);
    links.push_back(std::move(element));
  }
  // The same links as before keep their elements (a client may hold them).
  const auto& old = accessibilityCustomElements();
  const bool same =
      old.size() == links.size() &&
      std::equal(old.begin(), old.end(), links.begin(), [](const auto& a, const auto& b) {
        return a->accessibilityLabel() == b->accessibilityLabel() &&
               a->accessibilityHelp() == b->accessibilityHelp();
      });
  if (!same) setAccessibilityCustomElements(std::move(links));
  placeAccessibilityLinks();
}

// Pairs the nth link run with the nth element. setFrame() can call this from within
// textDidChange() before the elements are rebuilt, so i is checked against their number. A link
// wrapped over two lines gets one frame around both.
void TextView::placeAccessibilityLinks() {
  if (accessibilityCustomElements().empty()) return;
  std::size_t i = 0;
  for (const auto& run : storage_.runs()) {
    if (!run.attributes.link || i >= accessibilityCustomElements().size()) continue;
    Rect frame;
    for (const Rect& line : rectsForCharacterRange(run.range))
      frame = frame.isEmpty() ? line : frame.unionWith(line);
    accessibilityCustomElements()[i++]->setFrameInParentView(frame);
  }
}

void TextView::followLink(const std::string& link, std::size_t characterIndex) {
  // The handler may drop the last other reference to this view.
  auto keep = shared_from_this();
  const bool handled = linkHandler_ && linkHandler_(*this, link, characterIndex);
  if (!handled) Workspace::openURL(link);
}

Rect TextView::textRect() const {
  return Rect(bounds().x() + inset_.width, bounds().y() + inset_.height,
              std::max(0.0, bounds().width() - 2 * inset_.width),
              std::max(0.0, bounds().height() - 2 * inset_.height));
}

// Whatever feeds these options has to reset engine_ when it changes, or drawing and hit-testing
// keep using the old layout.
const TextEngine& TextView::engine() const {
  if (!engine_) {
    TextEngine::Options options;
    options.width = textRect().width();
    options.lineFragmentPadding = padding_;
    options.defaults = typingAttributes();
    options.linkAttributes = linkAttributes_;
    if (selectable_ && selection_.length > 0) options.selection = selection_;
    engine_ = std::make_unique<TextEngine>(storage_, options);
  }
  return *engine_;
}

// With 40 used, a vertical inset of 10 and 100 visible, the height is max(60, 100) = 100. The
// width stays the same, so the setFrame() this leads to does not call back here.
void TextView::sizeToFit() {
  auto* clip = dynamic_cast<ClipView*>(superview());
  if (!clip || clip->documentView().get() != this) return;
  const CGFloat used =
      usedRectForText(storage_, frame().width() - 2 * inset_.width, padding_).height();
  const CGFloat height = std::max(used + 2 * inset_.height, clip->bounds().height());
  if (height != frame().height()) setFrameSize({frame().width(), height});
}

void TextView::setFrame(const Rect& frame) {
  const Size oldSize = this->frame().size;
  View::setFrame(frame);
  // Line breaks depend on the width alone; a change of height keeps the cached layout.
  if (frame.width() != oldSize.width) {
    engine_.reset();
    sizeToFit();
  }
  // The links lie in the view's own coordinates: a move leaves them where they are.
  if (frame.size != oldSize) placeAccessibilityLinks();
}

void TextView::draw(const Rect&, GraphicsContext& context) {
  if (drawsBackground_ && background_) {
    context.setFillColor(*background_);
    context.fillRect(bounds());
  }
  const Rect r = textRect();
  const Size used = engine().usedSize();
  // The text hangs from the top edge: with r.maxY() at 100 and 30 used, its rectangle starts at y
  // = 70.
  engine().draw(context, Rect(r.x(), r.maxY() - used.height, used.width, used.height));
}

Point TextView::toContainer(Point p) const {
  const Rect r = textRect();
  return {p.x - r.x(), r.maxY() - p.y};
}

std::optional<std::size_t> TextView::characterIndexForPoint(Point p) const {
  return engine().characterIndexAt(toContainer(p));
}

std::vector<Rect> TextView::rectsForCharacterRange(Range range) const {
  const Rect r = textRect();
  std::vector<Rect> rects;
  // A line's maxY, its lower edge in the container, becomes its origin here: with r.maxY() at 100,
  // a line from 20 to 35 lands at y = 65.
  for (const Rect& line : engine().rectsForRange(range))
    rects.emplace_back(r.x() + line.x(), r.maxY() - line.maxY(), line.width(), line.height());
  return rects;
}

// A press on a link is only remembered, so a drag from there selects nothing, and mouseUp()
// decides whether to follow it. Elsewhere the press sets the anchor that mouseDragged() selects
// from.
void TextView::mouseDown(const Event& event) {
  if (!selectable_) {
    View::mouseDown(event);
    return;
  }
  if (window()) window()->makeFirstResponder(this);
  const Point p = convertPointFromView(event.locationInWindow(), nullptr);
  pressedLink_.reset();
  if (auto index = characterIndexForPoint(p)) {
    if (auto link = storage_.attributesAt(*index).link) {
      pressedLink_ = {{*link, *index}};
      return;
    }
  }
  selecting_ = true;
  selectionAnchor_ = engine().caretIndexAt(toContainer(p));
  setSelectedRange({selectionAnchor_, 0});
}

void TextView::mouseDragged(const Event& event) {
  if (!selecting_) return;
  const Point p = convertPointFromView(event.locationInWindow(), nullptr);
  const std::size_t caret = engine().caretIndexAt(toContainer(p));
  // The anchor stays put while the caret may lie on either side of it: anchor 12 and caret 5 give
  // {5, 7}.
  const std::size_t a = std::min(caret, selectionAnchor_), b = std::max(caret, selectionAnchor_);
  setSelectedRange({a, b - a});
}

void TextView::mouseUp(const Event& event) {
  selecting_ = false;
  if (!pressedLink_) return;
  const auto [link, index] = *pressedLink_;
  pressedLink_.reset();
  const auto at = characterIndexForPoint(convertPointFromView(event.locationInWindow(), nullptr));
  // The release must be over text with the same link target; sliding off the link cancels the
  // click.
  if (!at || storage_.attributesAt(*at).link != link) return;
  followLink(link, index);
}

void TextView::keyDown(const Event& event) {
  const bool command = event.modifierFlags() & ModifierFlag::command;
  if (selectable_ && command && event.keyCode() == KeyCode::c) {
    // With nothing selected the shortcut is still consumed, and the clipboard keeps its content.
    if (selection_.length > 0)
      QGuiApplication::clipboard()->setText(
          toQString(storage_.string().substr(selection_.location, selection_.length)));
    return;
  }
  if (selectable_ && command && event.keyCode() == KeyCode::a) {
    setSelectedRange(storage_.fullRange());
    return;
  }
  View::keyDown(event);
}

void TextView::resetCursorRects() {
  if (!selectable_) return;
  addCursorRect(bounds(), Cursor::iBeam);
  for (const auto& run : storage_.runs()) {
    if (!run.attributes.link) continue;
    // A wrapped link gets one rectangle per line here, unlike the joined frame of its
    // accessibility element.
    for (const Rect& line : rectsForCharacterRange(run.range))
      addCursorRect(line, Cursor::pointingHand);
  }
}

}  // namespace kit
