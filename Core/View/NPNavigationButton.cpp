/*
 * Keeps an image button plain by adjusting the shared NPButton look: setUp removes the border and
 * title, and updateLook wraps the base version.
 */
#include "Core/View/NPNavigationButton.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

NPNavigationButton::NPNavigationButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPNavigationButton::NPNavigationButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPNavigationButton::~NPNavigationButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPNavigationButton::setUp() {
  setBordered(false);
  setTitle("");
  setFlag(NPButtonState::active);
  buttonCell().setImageDimsWhenDisabled(false);
}

void NPNavigationButton::updateLook() {
  layer()->setBorderColor(kit::Color::clearColor());
  NPButton::updateLook();
  // Must follow the base look, which fades a disabled button.
  layer()->setOpacity(1.0f);
}
