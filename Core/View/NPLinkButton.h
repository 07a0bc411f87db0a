// NPLinkButton: a button that reads as a link: a blue title, underlined under the pointer, and the
// pointing-hand cursor over it.
//
// Made in code or from an interface description like NPButton; main thread only.
#pragma once

#include "Core/View/NPButton.h"

class NPLinkButton : public NPButton {
 public:
  explicit NPLinkButton(const kit::Rect& frame = {});
  explicit NPLinkButton(const NPCoder& coder);
  ~NPLinkButton() override;
  void awakeFromNib() override;
  void updateLook() override;
  void resetCursorRects() override;
  const char* className() const override { return "NPLinkButton"; }

 private:
  void setUp();
};
