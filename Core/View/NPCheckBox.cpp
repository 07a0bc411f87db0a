/*
 * Keeps the checked state and, in updateLook(), derives the image, its position and the focus ring
 * from that state, the title and the focus flag. The image and ring setters, focus changes,
 * setFrame() and draw() all run updateLook() again. A click reaches onHit() through the action
 * installed by setup(), and onHit() goes through setChecked(), so clicks and callers produce the
 * same pair of reports. Observers are kept by rising token and are therefore told in the order
 * they were added.
 */
#include "Core/View/NPCheckBox.h"

#include "Core/View/NPFocusRing.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"

NPCheckBox::NPCheckBox(const kit::Rect& frame) : kit::Button(frame) {
  setup();
}

NPCheckBox::NPCheckBox(const NPCoder& coder) : kit::Button(coder.frame) {
  setup();
}

void NPCheckBox::setup() {
  setWantsLayer(true);
  setBordered(false);
  setFocusRingType(kit::FocusRingType::none);
  focusRing_ = NPMakeFocusRing();
  checkedImage_ = "IconCheckmark";
  unCheckedImage_ = "IconCheckbox";
  // Assigned directly rather than through setChecked(), so this start value is reported to no
  // observer.
  checked_ = false;
  setAction([this](kit::Control& sender) { onHit(sender); });
  updateLook();
}

void NPCheckBox::onHit(kit::Control&) {
  setChecked(!checked_);
}

void NPCheckBox::setChecked(bool checked) {
  // Read before the assignment, because both reports and the accessibility test below need the
  // former value.
  const bool old = checked_;
  notify({"checked", true, old, checked});
  checked_ = checked;
  notify({"checked", false, old, checked});
  updateLook();
  setNeedsDisplay(true);
  if (old != checked)
    accessibilityPostNotification(*this, kit::AccessibilityNotification::stateChanged);
}

NPCheckBox::ObserverToken NPCheckBox::addObserver(Observer observer) {
  const ObserverToken token = nextToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void NPCheckBox::removeObserver(ObserverToken token) {
  observers_.erase(token);
}

void NPCheckBox::notify(const Change& change) {
  // An observer may remove itself (or others) while it is told.
  auto copy = observers_;
  // Iterating the copy keeps the loop valid while the map changes; the count() test skips an
  // observer removed earlier in this round, and one added meanwhile waits for the next report.
  for (auto& [token, observer] : copy)
    if (observers_.count(token)) observer(*this, change);
}

void NPCheckBox::setCheckedImage(std::string name) {
  checkedImage_ = std::move(name);
  updateLook();
}

void NPCheckBox::setUnCheckedImage(std::string name) {
  unCheckedImage_ = std::move(name);
  updateLook();
}

void NPCheckBox::setFocusRing(std::shared_ptr<kit::Layer> ring) {
  // updateLook() handles only the current ring, so the old one must leave its host layer here or
  // it would stay on screen.
  if (focusRing_ && focusRing_->superlayer()) focusRing_->removeFromSuperlayer();
  focusRing_ = std::move(ring);
  updateLook();
}

void NPCheckBox::updateLook() {
  auto shown = kit::Image::imageNamed(checked_ ? checkedImage_ : unCheckedImage_);
  // draw() comes through here on each pass, so the image is set only when it differs.
  if (image() != shown) setImage(shown);
  // The box alone fills the control; with a title the box stands on its left.
  const auto position =
      title().empty() ? kit::ImagePosition::imageOnly : kit::ImagePosition::imageLeft;
  if (imagePosition() != position) setImagePosition(position);
  if (focusRing_) NPPlaceFocusRing(*layer(), *focusRing_, focused_, focusRingColor_, frame().size);
}

void NPCheckBox::setFrame(const kit::Rect& frame) {
  // The base call comes first because updateLook() sizes the ring from frame().size.
  kit::Button::setFrame(frame);
  updateLook();
}

void NPCheckBox::draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) {
  updateLook();
  kit::Button::draw(dirtyRect, context);
}

bool NPCheckBox::becomeFirstResponder() {
  focused_ = true;
  updateLook();
  setNeedsDisplay(true);
  return true;
}

bool NPCheckBox::resignFirstResponder() {
  focused_ = false;
  updateLook();
  setNeedsDisplay(true);
  return true;
}

void NPCheckBox::mouseDown(const kit::Event& event) {
  pressed_ = true;
  kit::Button::mouseDown(event);
}

void NPCheckBox::mouseUp(const kit::Event& event) {
  pressed_ = false;
  kit::Button::mouseUp(event);
}
