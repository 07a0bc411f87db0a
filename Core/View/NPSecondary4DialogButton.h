// NPSecondary4DialogButton: the alternate button of the alert dialog: a grey (translucent black)
// title without a frame, underlined under the pointer, darker while pressed.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPSecondary4DialogButton : public NPButton {
 public:
  explicit NPSecondary4DialogButton(const kit::Rect& frame = {});
  explicit NPSecondary4DialogButton(const NPCoder& coder);
  ~NPSecondary4DialogButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPSecondary4DialogButton"; }

 private:
  void setUp();
};
