// A plain in-window card that asks a question with one or two answers: the optional message
// line, the informative text, the alternate button on the left and the default button on the
// right. It is shown through the window's popup protocol, and its buttons answer the way the
// window's alert dialog does, with "DefaultButtonClicked" or "AlternateButtonClicked".
//
// This is the exit-or-not question's card until the installer's full alert dialog takes its
// place; it has no checkbox. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Installer/Controllers/NPIScreen.h"
#include "Platform/Kit/View.h"

class NPIPlainAlertCard {
 public:
  static constexpr const char* kDefaultButtonClicked = "DefaultButtonClicked";
  static constexpr const char* kAlternateButtonClicked = "AlternateButtonClicked";
  static inline const kit::Size kSize{400, 200};

  // answer runs when a button is pressed, with the card and the response text.
  using Answer = std::function<void(kit::View& card, const std::string& response)>;
  static std::shared_ptr<kit::View> make(const NPIAlertTexts& texts, Answer answer);
};
