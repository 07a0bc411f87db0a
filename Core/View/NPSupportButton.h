// NPSupportButton: a white card-like button with a soft lilac shadow (radius 4); the pointer
// tints it light blue. It has no disabled colours of its own: disabled, it keeps the look of its
// other bits at opacity 0.4.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPSupportButton : public NPButton {
 public:
  explicit NPSupportButton(const kit::Rect& frame = {});
  explicit NPSupportButton(const NPCoder& coder);
  ~NPSupportButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPSupportButton"; }

 private:
  void setUp();
};
