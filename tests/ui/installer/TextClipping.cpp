/*
 * Walks the view tree of a window depth first and appends one line to a shared list for each text
 * that needs more room than it has or that sticks out of a containing view. Buttons, text fields
 * and text views each have their own way of working out the needed size and the room, and then
 * share the same ancestor test. Child windows go through the same walk, with their lines marked as
 * popup.
 */
#include "tests/ui/installer/TextClipping.h"

#include <cstdio>

#include "Platform/Kit/Button.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/TextView.h"
#include "Platform/Kit/Window.h"

namespace installertest {

namespace {

// Half a point for rounding in layout.
constexpr double kSlack = 0.5;

std::string describe(const std::string& what, const std::string& text, kit::Size needed,
                     kit::Size room) {
  // The buffer holds just the numbers. The text, which can be of any length, is joined outside it,
  // and snprintf cuts off rather than overruns.
  char sizes[96];
  std::snprintf(sizes, sizeof sizes, " needs %.1f x %.1f, has %.1f x %.1f", needed.width,
                needed.height, room.width, room.height);
  return what + " \"" + text + "\"" + sizes;
}

// The part of rect (in view's coordinates) that every ancestor leaves visible, in the window.
bool insideAncestors(const kit::View& view, const kit::Rect& rect) {
  // Window coordinates give the rect and its ancestors a common space. One ancestor that is too
  // small is enough for false: with an edge at 100, a rect reaching 100.4 passes and one reaching
  // 100.6 does not.
  const kit::Rect inWindow = view.convertRectToView(rect, nullptr);
  for (const kit::View* up = view.superview(); up; up = up->superview()) {
    const kit::Rect bounds = up->convertRectToView(up->bounds(), nullptr);
    if (inWindow.minX() < bounds.minX() - kSlack || inWindow.maxX() > bounds.maxX() + kSlack ||
        inWindow.minY() < bounds.minY() - kSlack || inWindow.maxY() > bounds.maxY() + kSlack)
      return false;
  }
  return true;
}

void check(const kit::View& view, const std::function<bool(const kit::TextView&)>& scrolls,
           std::vector<std::string>& out) {
  // Returning here also leaves out everything below a hidden view.
  if (view.isHidden()) return;
  if (const auto* button = dynamic_cast<const kit::Button*>(&view)) {
    const kit::AttributedString title = button->attributedTitle();
    // An image-only button may carry a title that it does not draw.
    if (!title.string().empty() &&
        button->buttonCell().imagePosition() != kit::ImagePosition::imageOnly) {
      const kit::Rect room = button->buttonCell().titleRectForBounds(button->bounds());
      const kit::Size needed = title.size();
      if (needed.width > room.width() + kSlack || needed.height > room.height() + kSlack)
        out.push_back(describe("button", title.string(), needed, room.size));
      else if (!insideAncestors(view, room))
        out.push_back("button \"" + title.string() + "\" reaches beyond its container");
    }
  } else if (const auto* field = dynamic_cast<const kit::TextField*>(&view)) {
    const kit::AttributedString text = field->cell().attributedStringValue();
    if (!text.string().empty()) {
      const kit::Rect room = field->cell().titleRectForBounds(field->bounds());
      const bool wraps = field->cell().lineBreakMode() == kit::LineBreakMode::byWordWrapping ||
                         field->cell().lineBreakMode() == kit::LineBreakMode::byCharWrapping;
      const kit::Size needed =
          wraps ? text.boundingRectWithSize({room.width(), 0}).size : text.size();
      if (needed.width > room.width() + kSlack || needed.height > room.height() + kSlack)
        out.push_back(describe("text field", text.string(), needed, room.size));
      else if (!insideAncestors(view, room))
        out.push_back("text field \"" + text.string() + "\" reaches beyond its container");
    }
  } else if (const auto* textView = dynamic_cast<const kit::TextView*>(&view)) {
    const std::string text = textView->string();
    const auto* clip = view.superview();
    // The scroll view is expected two levels up, with the clip view between. A text view placed
    // otherwise is not measured.
    const auto* scroll = clip ? dynamic_cast<const kit::ScrollView*>(clip->superview()) : nullptr;
    // An empty scrolls function excuses no text view.
    if (!text.empty() && scroll && !(scrolls && scrolls(*textView))) {
      // The insets come off the width before layout and go back onto the height after it. Bounds
      // 300 wide with insets of 10 x 5 lay the text out at 280; if it is 90 high there, it needs
      // 100.
      const double width = textView->bounds().width() - 2 * textView->textContainerInset().width;
      const kit::Size used = kit::TextView::usedRectForText(textView->textStorage(), width,
                                                            textView->lineFragmentPadding())
                                 .size;
      const kit::Size needed{used.width, used.height + 2 * textView->textContainerInset().height};
      const kit::Size room = scroll->contentSize();
      // Width is not compared, as the text was already laid out to it.
      if (needed.height > room.height + kSlack)
        out.push_back(describe("text view", text, needed, room));
      else if (!insideAncestors(*scroll, scroll->bounds()))
        out.push_back("text view \"" + text + "\" reaches beyond its container");
    }
  }
  // Runs for every visible view, matched or not, so texts nested in a button or field are found
  // too.
  for (const auto& child : view.subviews()) check(*child, scrolls, out);
}

}  // namespace

std::vector<std::string> clippedTexts(kit::Window& window,
                                      const std::function<bool(const kit::TextView&)>& scrolls) {
  std::vector<std::string> out;
  if (window.contentView()) check(*window.contentView(), scrolls, out);
  for (const auto& child : window.childWindows())
    if (child->isVisible()) {
      // Each level of nesting adds its own prefix, so a popup of a popup reads "popup: popup: ".
      for (auto& line : clippedTexts(*child, scrolls)) out.push_back("popup: " + line);
    }
  return out;
}

}  // namespace installertest
