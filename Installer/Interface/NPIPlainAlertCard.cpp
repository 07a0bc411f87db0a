/*
 * Builds the card as a fixed 400 by 200 view, laid out by hand with y growing upwards. The labels
 * go in first, then one or two buttons whose actions pass the card and a response text to the
 * caller's callback. Nothing here keeps the card alive: that is up to whoever holds the returned
 * pointer.
 */
#include "Installer/Interface/NPIPlainAlertCard.h"

#include "Installer/NPIFont.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/TextField.h"

namespace {

constexpr double kMargin = 32;
constexpr double kButtonWidth = 130, kButtonHeight = 36, kButtonGap = 16, kButtonY = 24;
const kit::Color kTextColor{0, 0, 0, 0.87};

std::shared_ptr<kit::TextField> addLabel(kit::View& card, const std::string& text,
                                         std::shared_ptr<kit::Font> font, const kit::Rect& frame) {
  auto label = std::make_shared<kit::TextField>(frame);
  label->setStringValue(text);
  label->setFont(std::move(font));
  label->setTextColor(kTextColor);
  label->setAlignment(kit::TextAlignment::center);
  label->setLineBreakMode(kit::LineBreakMode::byWordWrapping);
  card.addSubview(label);
  return label;
}

}  // namespace

std::shared_ptr<kit::View> NPIPlainAlertCard::make(const NPIAlertTexts& texts, Answer answer) {
  auto card = std::make_shared<kit::View>(kit::Rect({0, 0}, kSize));
  card->setWantsLayer(true);
  card->layer()->setBackgroundColor(kit::Color::whiteColor());
  // Read as a dialog named by its question.
  card->setAccessibilityRole(kit::AccessibilityRole::dialog);
  // Without a message line the informative text becomes the name and no help is set, so the same
  // words are not given twice.
  card->setAccessibilityLabel(texts.messageText.value_or(texts.informativeText));
  if (texts.messageText) card->setAccessibilityHelp(texts.informativeText);

  const double textWidth = kSize.width - 2 * kMargin;
  const double textTop = kSize.height - kMargin;
  const double textBottom = kButtonY + kButtonHeight + 20;
  // Top edge of the informative text: 168 when it stands alone, leaving it 88 points of height. A
  // message line takes 144 to 168 and, with a gap of 8, lowers this edge to 136, leaving 56.
  double informativeTop = textTop;
  if (texts.messageText) {
    addLabel(*card, *texts.messageText, NPIFont::medium16(),
             {kMargin, textTop - 24, textWidth, 24});
    informativeTop -= 32;
  }
  addLabel(*card, texts.informativeText, NPIFont::regular14(),
           {kMargin, textBottom, textWidth, informativeTop - textBottom});

  // The card holds its buttons and they hold their actions, so a strong pointer here would close a
  // cycle and the card would never be freed.
  std::weak_ptr<kit::View> weakCard = card;
  auto addButton = [&](const std::string& title, double x, const char* response) {
    auto button =
        std::make_shared<kit::Button>(kit::Rect(x, kButtonY, kButtonWidth, kButtonHeight));
    button->setTitle(title);
    button->setFont(NPIFont::regular14());
    button->setAction([weakCard, answer, response](kit::Control&) {
      if (auto shown = weakCard.lock(); shown && answer) answer(*shown, response);
    });
    card->addSubview(button);
  };
  const std::string defaultTitle = texts.defaultButtonTitle.value_or(NPLocalizedString("IDS_OK"));
  if (texts.alternateButtonTitle) {
    // Centres the pair: (400 - 260 - 16) / 2 = 62, so the buttons start at x = 62 and x = 208.
    const double left = (kSize.width - 2 * kButtonWidth - kButtonGap) / 2;
    addButton(*texts.alternateButtonTitle, left, kAlternateButtonClicked);
    addButton(defaultTitle, left + kButtonWidth + kButtonGap, kDefaultButtonClicked);
  } else {
    addButton(defaultTitle, (kSize.width - kButtonWidth) / 2, kDefaultButtonClicked);
  }
  return card;
}
