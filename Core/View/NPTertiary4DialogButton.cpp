#include "Core/View/NPTertiary4DialogButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPTertiary4DialogButton::NPTertiary4DialogButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPTertiary4DialogButton::NPTertiary4DialogButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPTertiary4DialogButton::~NPTertiary4DialogButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPTertiary4DialogButton::setUp() {
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::alertRed());
  updateLook();
}

void NPTertiary4DialogButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::medium14());
  refresh();
}

// The same red four times: the title keeps its colour in every state, so the underline marks the
// pointer.
void NPTertiary4DialogButton::updateLook() {
  applyPlainLook({alertRed(), alertRed(), alertRed(), alertRed()});
}
