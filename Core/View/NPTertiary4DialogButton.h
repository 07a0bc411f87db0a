// NPTertiary4DialogButton: a destructive choice of a dialog: an alert-red title without a frame,
// underlined under the pointer.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPTertiary4DialogButton : public NPButton {
 public:
  explicit NPTertiary4DialogButton(const kit::Rect& frame = {});
  explicit NPTertiary4DialogButton(const NPCoder& coder);
  ~NPTertiary4DialogButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  const char* className() const override { return "NPTertiary4DialogButton"; }

 private:
  void setUp();
};
