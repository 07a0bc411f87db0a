// NPNavigationButton: an image-only button (the image comes from the interface description)
// without a border, never dimmed or faded when disabled. Main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPNavigationButton : public NPButton {
 public:
  explicit NPNavigationButton(const kit::Rect& frame = {});
  explicit NPNavigationButton(const NPCoder& coder);
  ~NPNavigationButton() override;

  void updateLook() override;
  const char* className() const override { return "NPNavigationButton"; }

 private:
  void setUp();
};
