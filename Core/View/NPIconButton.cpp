/*
 * Maps the look that the base button works out from its state bits to one of four images. The
 * setters and the factories store images and call refresh(), while updateLook() does the choosing
 * and puts the chosen image on the button. The base class still takes part in each update, but
 * border and opacity are overridden here so that the image alone carries the state.
 */
#include "Core/View/NPIconButton.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"

NPIconButton::NPIconButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPIconButton::NPIconButton(const NPCoder& coder, ImagePtr image) : NPButton(coder) {
  setUp();
  defaultImage_ = hoveredImage_ = pressedImage_ = disableImage_ = image;
  // Without an image the button keeps whatever image it already holds, instead of having it
  // replaced by null.
  if (image) setImage(image);
}

NPIconButton::~NPIconButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPIconButton::setUp() {
  setBordered(false);
  setTitle("");
  setFlag(NPButtonState::active);
  // The disabled image is already the disabled look, so the toolkit must not dim it a second time.
  buttonCell().setImageDimsWhenDisabled(false);
}

std::shared_ptr<NPIconButton> NPIconButton::initWithDefaultImage(ImagePtr defaultImage,
                                                                 ImagePtr hoverImage,
                                                                 ImagePtr pressImage) {
  // This button serves only to supply image(), the value a new button holds, as the disabled
  // image; the four-image overload makes the one that is returned.
  auto button = std::make_shared<NPIconButton>();
  return initWithDefaultImage(std::move(defaultImage), std::move(hoverImage), std::move(pressImage),
                              button->image());
}

std::shared_ptr<NPIconButton> NPIconButton::initWithDefaultImage(ImagePtr defaultImage,
                                                                 ImagePtr hoverImage,
                                                                 ImagePtr pressImage,
                                                                 ImagePtr disableImage) {
  auto button = std::make_shared<NPIconButton>();
  button->defaultImage_ = std::move(defaultImage);
  button->hoveredImage_ = std::move(hoverImage);
  button->pressedImage_ = std::move(pressImage);
  button->disableImage_ = std::move(disableImage);
  // The images were stored directly in the fields, past the setters, so one refresh here brings
  // them all into use.
  button->refresh();
  return button;
}

void NPIconButton::setDefaultImage(ImagePtr image) {
  defaultImage_ = std::move(image);
  refresh();
}

void NPIconButton::setHoveredImage(ImagePtr image) {
  hoveredImage_ = std::move(image);
  refresh();
}

void NPIconButton::setPressedImage(ImagePtr image) {
  pressedImage_ = std::move(image);
  refresh();
}

void NPIconButton::setDisableImage(ImagePtr image) {
  disableImage_ = std::move(image);
  refresh();
}

void NPIconButton::updateLook() {
  // A pointer to the image pointer tells two cases apart: nullptr means no state applies and the
  // current image stays, while a chosen field that holds null does clear the image.
  const ImagePtr* chosen = nullptr;
  switch (look()) {
    case Look::disabled:
      chosen = &disableImage_;
      break;
    case Look::pressed:
      chosen = &pressedImage_;
      NPLogVerbose("Activity cell button pressed");
      break;
    case Look::hovered:
      chosen = &hoveredImage_;
      NPLogVerbose("Activity cell button hovered");
      break;
    case Look::active:
      chosen = &defaultImage_;
      NPLogVerbose("Activity cell button active");
      break;
    case Look::none:
      break;
  }
  if (chosen && image() != *chosen) setImage(*chosen);
  layer()->setBorderColor(kit::Color::clearColor());
  NPButton::updateLook();
  // Set after the base updateLook(), so full opacity holds whatever value that call leaves.
  layer()->setOpacity(1.0f);
}
