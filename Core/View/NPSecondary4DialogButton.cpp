#include "Core/View/NPSecondary4DialogButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPSecondary4DialogButton::NPSecondary4DialogButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPSecondary4DialogButton::NPSecondary4DialogButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPSecondary4DialogButton::~NPSecondary4DialogButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPSecondary4DialogButton::setUp() {
  // The cell goes in before the font, colour and look, so they are applied with it in place.
  installCell(std::make_shared<NPSecondary4DialogButtonCell>());
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::black(0.54));
  updateLook();
}

void NPSecondary4DialogButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::medium14());
  refresh();
}

// Of the four, 0.87 is the darker pressed title.
void NPSecondary4DialogButton::updateLook() {
  applyPlainLook({black(0.27), black(0.87), black(0.54), black(0.54)});
}
