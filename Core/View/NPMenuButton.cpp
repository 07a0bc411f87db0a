#include "Core/View/NPMenuButton.h"

#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPMenuButton::NPMenuButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPMenuButton::NPMenuButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPMenuButton::~NPMenuButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

// Runs from both constructors, where C++ resolves updateLook to this class's own version even if a
// subclass overrides it.
void NPMenuButton::setUp() {
  setFont(NPIFont::regular15());
  setTextColor(grey74());
  updateLook();
}

void NPMenuButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::regular15());
  refresh();
}

kit::AttributedString NPMenuButton::attributedTitle() const {
  kit::TextAttributes attributes;
  attributes.foregroundColor = textColor();
  kit::ParagraphStyle paragraph;
  paragraph.alignment = kit::TextAlignment::left;
  attributes.paragraphStyle = paragraph;
  attributes.font = font();
  return kit::AttributedString(title(), attributes);
}

void NPMenuButton::updateLook() {
  // No base look: the menu row has no focus ring and no disabled opacity.
  switch (look()) {
    case Look::disabled:
      layer()->setBackgroundColor(clear());
      setTextColor(grey155());
      break;
    case Look::pressed:
    case Look::hovered:
      layer()->setBackgroundColor(paleBlue());
      setTextColor(grey74());
      break;
    case Look::active:
      layer()->setBackgroundColor(clear());
      setTextColor(grey74());
      break;
    // No state to show: the fill and title colour from the last call stay.
    case Look::none:
      break;
  }
  layer()->setBorderColor(clear());
}

void NPMenuButton::draw(const kit::Rect&, kit::GraphicsContext& context) {
  updateLook();
  const kit::AttributedString text = attributedTitle();
  const double height = text.size().height;
  // Centres the line vertically: a 40-point row and an 18-point title give y = 20 - 9 = 11.
  text.drawAtPoint(context, {kTitleInset, bounds().height() / 2 - height / 2});
}
