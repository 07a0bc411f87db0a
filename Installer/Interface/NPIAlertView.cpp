/*
 * Builds the alert card's parts at their first frames and returns them in one struct. The card
 * view has each part as a subview while the struct shares ownership of the same objects, so a
 * controller can reach and move them without searching the view tree. Each call makes a new,
 * independent card.
 */
#include "Installer/Interface/NPIAlertView.h"

#include "Core/View/NPIAdditinalCheckboxButtonCell.h"
#include "Platform/Kit/Layer.h"

NPIAlertView NPIAlertView::make() {
  namespace L = NPIAlertViewLayout;
  NPIAlertView v;
  v.view = std::make_shared<kit::View>(L::kCardFrame);
  v.view->setWantsLayer(true);
  v.view->layer()->setBackgroundColor(kit::Color::whiteColor());

  v.messageTextField = std::make_shared<kit::TextField>(L::kMessageFieldFrame);
  v.messageTextField->setDrawsBackground(false);
  v.view->addSubview(v.messageTextField);

  // An image-drawn box with its title on the right; the controller flips it itself.
  v.additionalCheckbox = std::make_shared<kit::Button>(L::kCheckboxFrame);
  v.additionalCheckbox->setCell(std::make_shared<NPIAdditinalCheckboxButtonCell>());
  v.additionalCheckbox->setButtonType(kit::ButtonType::momentaryChange);
  v.additionalCheckbox->setBordered(false);
  v.additionalCheckbox->setImagePosition(kit::ImagePosition::imageLeft);
  v.additionalCheckbox->setAlignment(kit::TextAlignment::left);
  v.view->addSubview(v.additionalCheckbox);

  // Both buttons start in one row, 180 to 260 and 290 to 370, which leaves 30 points between them
  // and 30 to the card's right edge.
  v.alternateButton = NPLoadFromInterface<NPSecondary4DialogButton>(L::kAlternateButtonFrame);
  v.view->addSubview(v.alternateButton);
  v.defaultButton = NPLoadFromInterface<NPPrimary4DialogButton>(L::kDefaultButtonFrame);
  v.view->addSubview(v.defaultButton);
  return v;
}
