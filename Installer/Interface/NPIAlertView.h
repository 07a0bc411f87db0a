// The interface description of the installer's alert card: a white card 400 points wide with a
// message line, an extra checkbox and the two dialog buttons at their first frames. The card's
// controller (NPIAlertViewController) hides what it does not need, sizes the card to its texts
// and places every part; nothing here carries a text or an action.
#pragma once

#include <memory>

#include "Core/View/NPPrimary4DialogButton.h"
#include "Core/View/NPSecondary4DialogButton.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/View.h"

namespace NPIAlertViewLayout {
inline const kit::Rect kCardFrame{0, 0, 400, 180};
inline const kit::Rect kMessageFieldFrame{28, 136, 358, 24};
inline const kit::Rect kCheckboxFrame{30, 80, 200, 22};
inline const kit::Rect kDefaultButtonFrame{290, 30, 80, 20};
inline const kit::Rect kAlternateButtonFrame{180, 30, 80, 20};
}  // namespace NPIAlertViewLayout

struct NPIAlertView {
  std::shared_ptr<kit::View> view;
  std::shared_ptr<kit::TextField> messageTextField;
  std::shared_ptr<kit::Button> additionalCheckbox;
  std::shared_ptr<NPPrimary4DialogButton> defaultButton;
  std::shared_ptr<NPSecondary4DialogButton> alternateButton;

  static NPIAlertView make();
};
