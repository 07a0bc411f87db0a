// NPSecondaryButton: the outlined button beside a primary one (blue border and title on white,
// a light blue wash under the pointer, a 2-point dark border while pressed, radius 4).
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPSecondaryButton : public NPButton {
 public:
  explicit NPSecondaryButton(const kit::Rect& frame = {});
  explicit NPSecondaryButton(const NPCoder& coder);
  ~NPSecondaryButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPSecondaryButton"; }

 private:
  void setUp();
};
