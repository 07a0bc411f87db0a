#include "Core/View/NPTertiaryButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPTertiaryButton::NPTertiaryButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPTertiaryButton::NPTertiaryButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPTertiaryButton::~NPTertiaryButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPTertiaryButton::setUp() {
  installCell(std::make_shared<NPTertiaryButtonCell>());
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::blue());
  updateLook();
}

void NPTertiaryButton::awakeFromNib() {
  NPButton::awakeFromNib();
  // Set once more after the base class has woken, so medium14 is what remains whatever that step
  // did to the font.
  setFont(NPIFont::medium14());
  refresh();
}

void NPTertiaryButton::updateLook() {
  applyPlainLook({blue(0.5), darkBlue(), brightBlue(), blue()});
}
