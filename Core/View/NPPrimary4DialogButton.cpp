#include "Core/View/NPPrimary4DialogButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPPrimary4DialogButton::NPPrimary4DialogButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPPrimary4DialogButton::NPPrimary4DialogButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPPrimary4DialogButton::~NPPrimary4DialogButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPPrimary4DialogButton::setUp() {
  // The cell goes in first, so the font, colour and look that follow are applied with it in place.
  installCell(std::make_shared<NPPrimary4DialogButtonCell>());
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::blue());
  updateLook();
}

void NPPrimary4DialogButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::medium14());
  refresh();
}

void NPPrimary4DialogButton::updateLook() {
  applyPlainLook({blue(0.5), darkBlue(), brightBlue(), blue()});
}
