// NPTertiaryButton: a title-only blue button, underlined under the pointer.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPTertiaryButton : public NPButton {
 public:
  explicit NPTertiaryButton(const kit::Rect& frame = {});
  explicit NPTertiaryButton(const NPCoder& coder);
  ~NPTertiaryButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPTertiaryButton"; }

 private:
  void setUp();
};
