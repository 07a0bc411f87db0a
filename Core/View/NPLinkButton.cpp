#include "Core/View/NPLinkButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPLinkButton::NPLinkButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPLinkButton::NPLinkButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPLinkButton::~NPLinkButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPLinkButton::setUp() {
  installCell(std::make_shared<NPLinkButtonCell>());
  setFont(NPIFont::regular14());
  setTextColor(NPButtonColors::blue());
  updateLook();
}

void NPLinkButton::awakeFromNib() {
  NPButton::awakeFromNib();
  // Set again after the base step, so that the link's font is the one that stands once loading
  // ends.
  setFont(NPIFont::regular14());
  refresh();
}

void NPLinkButton::updateLook() {
  const bool hover = flag() & NPButtonState::hovered;
  if (hover || (flag() & NPButtonState::active))
    layer()->setBackgroundColor(clear());
  else
    layer()->setBackgroundColor(std::nullopt);
  layer()->setBorderColor(clear());
  // The hover bit decides the underline; without a text colour the title is left as it is.
  if (textColor()) setAttributedTitleWithColor(*textColor(), hover);
  NPButton::updateLook();
}

void NPLinkButton::resetCursorRects() {
  addCursorRect(bounds(), kit::Cursor::pointingHand);
}
