// NPPrimaryButton: the filled blue button of a screen's main action (white title, blue fill that
// brightens under the pointer and darkens while pressed, corners of radius 4).
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPPrimaryButton : public NPButton {
 public:
  explicit NPPrimaryButton(const kit::Rect& frame = {});
  explicit NPPrimaryButton(const NPCoder& coder);
  ~NPPrimaryButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPPrimaryButton"; }

 private:
  void setUp();
};
