// NPPrimary4DialogButton: the default button of the alert dialog: a blue title without a frame,
// underlined under the pointer.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPPrimary4DialogButton : public NPButton {
 public:
  explicit NPPrimary4DialogButton(const kit::Rect& frame = {});
  explicit NPPrimary4DialogButton(const NPCoder& coder);
  ~NPPrimary4DialogButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPPrimary4DialogButton"; }

 private:
  void setUp();
};
