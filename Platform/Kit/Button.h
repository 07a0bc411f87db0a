// Push buttons: a control with a ButtonCell (title, image, bezel). A press highlights the
// button; releasing it over the button sends the action (and flips the state of the toggling
// types); releasing elsewhere sends nothing. With the focus, the space bar clicks it. The
// focus is taken only from the keyboard (Tab), never by a press, and a focused button shows
// Kit's focus ring unless its focus-ring type is none.
//
// The base of the custom button family: subclasses override draw, the mouse handlers or the
// responder answers, and may install a ButtonCell subclass with setCell. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/ButtonCell.h"
#include "Platform/Kit/Control.h"

namespace kit {

enum class FocusRingType : int { defaultType = 0, none = 1, exterior = 2 };

class Button : public Control {
 public:
  explicit Button(const Rect& frame = {});

  ButtonCell& buttonCell() const { return static_cast<ButtonCell&>(cell()); }
  // Only ButtonCell and its subclasses are accepted.
  void setCell(std::shared_ptr<ButtonCell> cell) { Control::setCell(std::move(cell)); }

  std::string title() const { return buttonCell().title(); }
  void setTitle(std::string title) { buttonCell().setTitle(std::move(title)); }
  AttributedString attributedTitle() const { return buttonCell().attributedTitle(); }
  void setAttributedTitle(AttributedString t) { buttonCell().setAttributedTitle(std::move(t)); }
  const std::shared_ptr<Image>& image() const { return buttonCell().image(); }
  void setImage(std::shared_ptr<Image> image) { buttonCell().setImage(std::move(image)); }
  const std::shared_ptr<Image>& alternateImage() const { return buttonCell().alternateImage(); }
  void setAlternateImage(std::shared_ptr<Image> i) { buttonCell().setAlternateImage(std::move(i)); }
  ImagePosition imagePosition() const { return buttonCell().imagePosition(); }
  void setImagePosition(ImagePosition p) { buttonCell().setImagePosition(p); }
  bool isBordered() const { return buttonCell().isBordered(); }
  void setBordered(bool b) { buttonCell().setBordered(b); }
  bool isTransparent() const { return buttonCell().isTransparent(); }
  void setTransparent(bool t) { buttonCell().setTransparent(t); }
  BezelStyle bezelStyle() const { return buttonCell().bezelStyle(); }
  void setBezelStyle(BezelStyle s) { buttonCell().setBezelStyle(s); }
  ButtonType buttonType() const { return buttonCell().buttonType(); }
  void setButtonType(ButtonType t) { buttonCell().setButtonType(t); }
  bool state() const { return buttonCell().state(); }
  void setState(bool on) { buttonCell().setState(on); }
  FocusRingType focusRingType() const { return focusRingType_; }
  void setFocusRingType(FocusRingType t);
  bool isHighlighted() const { return buttonCell().isHighlighted(); }
  void highlight(bool on) { buttonCell().setHighlighted(on); }

  // As a click: flips a toggling button's state and sends the action (enabled buttons only).
  void performClick();
  // The key that presses the button whatever has the focus, without modifiers: "\r" (Return
  // and the keypad's Enter: the window's default button) or "\x1b" (Escape). Empty for none.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  // Presses the button when the event is its key equivalent and it is shown and enabled.
  bool performKeyEquivalent(const Event& event) override;

  void draw(const Rect& dirtyRect, GraphicsContext& context) override;
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;
  void keyDown(const Event& event) override;
  bool acceptsFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // A push button named by its title, or a checkbox (switch and toggling types) with its state;
  // pressing it from assistive technology is a click.
  std::optional<bool> isAccessibilityChecked() const override;
  std::vector<AccessibilityAction> accessibilityActions() const override;
  bool accessibilityPerformAction(AccessibilityAction action) override;

 protected:
  AccessibilityRole defaultAccessibilityRole() const override;
  std::string defaultAccessibilityLabel() const override { return title(); }

 private:
  bool pointInside(const Event& event) const;

  FocusRingType focusRingType_ = FocusRingType::defaultType;
  bool tracking_ = false;
  std::string keyEquivalent_;
};

}  // namespace kit
