// NPCheckBox: the image-drawn checkbox by which the user accepts the license. It draws the
// named image "IconCheckmark" when checked and "IconCheckbox" when not, toggles itself on a
// click (its own target, onHit) unless an owner replaces the action, reports every setChecked
// to its observers (before and after, even when the value stays), and draws a red ring 2 points
// outside its frame while it has the keyboard focus.
//
// Clicks are the toolkit button's own (release inside sends the action); the space bar clicks it
// while it has the focus. Made from an interface description (NPLoadFromInterface) or in code,
// with the same settings. Main thread only; observers are called on it, synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Core/View/NPCoder.h"
#include "Platform/Kit/Button.h"

namespace kit {
class Layer;
}

class NPCheckBox : public kit::Button {
 public:
  // One report of a change of "checked": first with isPrior (the value is still the old one),
  // then without, when the new value is in place.
  struct Change {
    std::string key;  // "checked"
    bool isPrior = false;
    bool oldValue = false;
    bool newValue = false;
  };
  using Observer = std::function<void(NPCheckBox& box, const Change& change)>;
  using ObserverToken = std::uint64_t;

  explicit NPCheckBox(const kit::Rect& frame = {});
  explicit NPCheckBox(const NPCoder& coder);
  void awakeFromNib() {}

  // Default images, unchecked, its own target with onHit.
  void setup();
  void onHit(kit::Control& sender);

  bool checked() const { return checked_; }
  void setChecked(bool checked);
  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);

  bool pressed() const { return pressed_; }
  void setPressed(bool pressed) { pressed_ = pressed; }
  bool isFocused() const { return focused_; }
  const std::string& checkedImage() const { return checkedImage_; }
  void setCheckedImage(std::string name);
  const std::string& unCheckedImage() const { return unCheckedImage_; }
  void setUnCheckedImage(std::string name);
  const std::shared_ptr<kit::Layer>& focusRing() const { return focusRing_; }
  void setFocusRing(std::shared_ptr<kit::Layer> ring);
  const std::optional<kit::Color>& focusRingColor() const { return focusRingColor_; }
  void setFocusRingColor(std::optional<kit::Color> color) { focusRingColor_ = color; }

  void setFrame(const kit::Rect& frame) override;
  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;
  // Always accepted, also when disabled.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void mouseDown(const kit::Event& event) override;
  void mouseUp(const kit::Event& event) override;
  // A checkbox to assistive technology, checked as it shows; Toggle is a click.
  std::optional<bool> isAccessibilityChecked() const override { return checked_; }

 protected:
  kit::AccessibilityRole defaultAccessibilityRole() const override {
    return kit::AccessibilityRole::checkBox;
  }

 private:
  void updateLook();
  void notify(const Change& change);

  bool focused_ = false;
  bool checked_ = false;
  bool pressed_ = false;
  std::shared_ptr<kit::Layer> focusRing_;
  std::optional<kit::Color> focusRingColor_;
  std::string checkedImage_ = "IconCheckmark";
  std::string unCheckedImage_ = "IconCheckbox";
  std::map<ObserverToken, Observer> observers_;
  ObserverToken nextToken_ = 1;
};
