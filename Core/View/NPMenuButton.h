// NPMenuButton: a row of a menu-like list: a left-aligned title 12 points in, a pale blue row
// under the pointer and while pressed, grey text when disabled. It draws itself entirely (no
// toolkit cell, no focus ring, no opacity change). Main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPMenuButton : public NPButton {
 public:
  static constexpr double kTitleInset = 12;

  explicit NPMenuButton(const kit::Rect& frame = {});
  explicit NPMenuButton(const NPCoder& coder);
  ~NPMenuButton() override;
  void awakeFromNib() override;

  // The title in textColor, left-aligned, in the button's font.
  kit::AttributedString attributedTitle() const;

  void updateLook() override;
  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;
  const char* className() const override { return "NPMenuButton"; }

 private:
  void setUp();
};
