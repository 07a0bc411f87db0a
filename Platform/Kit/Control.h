// Controls: views that draw through a cell, can be disabled, and send an action (a callback
// with the control as sender) when the user operates them. A press on a control never drags
// its window. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Kit/Cell.h"
#include "Platform/Kit/View.h"

namespace kit {

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  Control(const Rect& frame, std::shared_ptr<Cell> cell);

  Cell& cell() const { return *cell_; }
  // Replaces the cell (a subclass's cell that draws differently); the text, font, alignment
  // and enabled state carry over.
  void setCell(std::shared_ptr<Cell> cell);

  bool isEnabled() const { return cell_->isEnabled(); }
  virtual void setEnabled(bool enabled);
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  // Runs the action with this control as sender; answers whether there was one.
  bool sendAction();

  const std::shared_ptr<Font>& font() const { return cell_->font(); }
  void setFont(std::shared_ptr<Font> font) { cell_->setFont(std::move(font)); }
  std::string stringValue() const { return cell_->stringValue(); }
  void setStringValue(std::string text) { cell_->setStringValue(std::move(text)); }
  AttributedString attributedStringValue() const { return cell_->attributedStringValue(); }
  void setAttributedStringValue(AttributedString text) {
    cell_->setAttributedStringValue(std::move(text));
  }
  TextAlignment alignment() const { return cell_->alignment(); }
  void setAlignment(TextAlignment a) { cell_->setAlignment(a); }
  LineBreakMode lineBreakMode() const { return cell_->lineBreakMode(); }
  void setLineBreakMode(LineBreakMode mode) { cell_->setLineBreakMode(mode); }

  // Resizes the control to its cell's size.
  void sizeToFit();

  void draw(const Rect& dirtyRect, GraphicsContext& context) override;
  bool mouseDownCanMoveWindow() const override { return false; }
  bool isAccessibilityEnabled() const override { return isEnabled(); }

 private:
  std::shared_ptr<Cell> cell_;
  Action action_;
};

}  // namespace kit
