#include "Installer/Controllers/ViewControllers/NPIAlertViewController.h"

#include <algorithm>

#include "Core/Extensions/HeightCalculate.h"
#include "Core/View/NPIFont.h"
#include "Installer/Controllers/Layout/NPIAlertLayout.h"
#include "Installer/NPIWindow.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/KeyCode.h"
#include "Platform/Kit/Window.h"

namespace {

constexpr const char* kClassName = "NPIAlertViewController";
constexpr double kBodyInset = 60;  // the body is as wide as the card less 30 on either side

kit::ParagraphStyle bodyParagraphStyle() {
  return kit::ParagraphStyle{kit::TextAlignment::natural, NPIAlertViewController::kBodyLineSpacing,
                             kit::LineBreakMode::byWordWrapping};
}

}  // namespace

std::shared_ptr<NPIAlertViewController> NPIAlertViewController::initWithMessageText(
    std::optional<std::string> messageText, std::string informativeText,
    std::optional<std::string> defaultButtonTitle, std::optional<std::string> alternateButtonTitle,
    std::optional<std::string> additionalCheckboxTitle) {
  std::shared_ptr<NPIAlertViewController> alert(new NPIAlertViewController());
  alert->messageText_ = std::move(messageText);
  alert->informativeText_ = std::move(informativeText);
  alert->defaultButtonText_ = std::move(defaultButtonTitle);
  alert->alternateButtonText_ = std::move(alternateButtonTitle);
  alert->additionalCheckboxText_ = std::move(additionalCheckboxTitle);
  alert->view();  // loadView sees the texts
  alert->setUpTexts();
  return alert;
}

std::shared_ptr<NPIAlertViewController> NPIAlertViewController::initWithTexts(
    const NPIAlertTexts& texts) {
  auto alert =
      initWithMessageText(texts.messageText, texts.informativeText, texts.defaultButtonTitle,
                          texts.alternateButtonTitle, texts.additionalCheckboxTitle);
  alert->escapeKeyAnswer_ = texts.escapeKeyAnswer;
  return alert;
}

NPIAlertViewController::~NPIAlertViewController() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPIAlertViewController::loadView() {
  ui_ = NPIAlertView::make();
  setView(ui_.view);
  ui_.additionalCheckbox->setHidden(!additionalCheckboxText_);
  ui_.messageTextField->setHidden(!messageText_);
  // Read as a dialog named by its message, or by its question when it has none.
  ui_.view->setAccessibilityRole(kit::AccessibilityRole::dialog);
  ui_.view->setAccessibilityLabel(messageText_.value_or(informativeText_));
  if (messageText_) ui_.view->setAccessibilityHelp(informativeText_);

  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto bind = [weak](kit::Control& control, void (NPIAlertViewController::*action)()) {
    control.setAction([weak, action](kit::Control&) {
      if (auto self = std::static_pointer_cast<NPIAlertViewController>(weak.lock()))
        ((*self).*action)();
    });
  };
  bind(*ui_.defaultButton, &NPIAlertViewController::defaultButtonDidClick);
  ui_.defaultButton->setKeyEquivalent("\r");
  bind(*ui_.alternateButton, &NPIAlertViewController::alternateButtonDidClick);
  bind(*ui_.additionalCheckbox, &NPIAlertViewController::additionalCheckboxDidClick);
}

void NPIAlertViewController::setUpTexts() {
  kit::View& card = *view();
  if (messageText_) {
    ui_.messageTextField->setFont(NPIFont::regular16());
    ui_.messageTextField->setStringValue(*messageText_);
    ui_.messageTextField->setTextColor(kTextColor);
  }

  informativeTextView_ = std::make_shared<kit::TextView>(kit::Rect());
  informativeTextView_->setSelectable(false);
  informativeTextView_->setFont(NPIFont::regular14());
  informativeTextView_->setBackgroundColor(kit::Color::whiteColor());
  informativeTextView_->setTextColor(kTextColor);
  informativeTextView_->setDefaultParagraphStyle(bodyParagraphStyle());

  kit::TextAttributes attributes;
  attributes.font = NPIFont::regular14();
  attributes.foregroundColor = kTextColor;
  attributes.paragraphStyle = bodyParagraphStyle();
  informativeTextFieldHeight_ = HeightCalculate::heightWithString(
      informativeText_, attributes, card.frame().width() - kBodyInset);
  informativeTextView_->textStorage().setAttributedString(
      kit::AttributedString(informativeText_, attributes));
  card.addSubview(informativeTextView_);

  if (additionalCheckboxText_) {
    ui_.additionalCheckbox->setFont(NPIFont::regular14());
    ui_.additionalCheckbox->setImage(kit::Image::imageNamed(kUncheckedImage));
  }

  // The font's line height + 2; a title that falls back to a taller face (CJK text) gets that
  // face's line, or its glyphs would be cut at the top and bottom.
  double lineHeight = NPIFont::medium14()->defaultLineHeight();
  for (const std::optional<std::string>& title :
       {std::optional<std::string>(defaultButtonText_.value_or(NPLocalizedString("IDS_OK"))),
        alternateButtonText_}) {
    if (!title) continue;
    kit::TextAttributes look;
    look.font = NPIFont::medium14();
    // Laid-out lines are whole points tall: only a taller face changes the height.
    const double used = kit::AttributedString(*title, look).size().height;
    if (used > lineHeight + 1) lineHeight = std::max(lineHeight, used);
  }
  const double buttonHeight = lineHeight + 2;
  for (kit::Button* button : {static_cast<kit::Button*>(ui_.defaultButton.get()),
                              static_cast<kit::Button*>(ui_.alternateButton.get())}) {
    button->setFont(NPIFont::medium14());
    const kit::Rect f = button->frame();
    button->setFrame({f.x(), f.y(), f.width(), buttonHeight});
  }

  NPIAlertMetrics metrics;
  metrics.bodyHeight = informativeTextFieldHeight_;
  metrics.buttonHeight = buttonHeight;
  if (additionalCheckboxText_) metrics.checkboxHeight = ui_.additionalCheckbox->frame().height();
  if (messageText_) metrics.messageFieldHeight = ui_.messageTextField->frame().height();
  const kit::Rect f = card.frame();
  card.setFrame({f.x(), f.y(), f.width(), alertCardHeight(metrics)});

  ui_.defaultButton->setTitle(defaultButtonText_.value_or(NPLocalizedString("IDS_OK")));
  if (alternateButtonText_)
    ui_.alternateButton->setTitle(*alternateButtonText_);
  else
    ui_.alternateButton->setHidden(true);
  ui_.defaultButton->updateLook();
  ui_.alternateButton->updateLook();
}

void NPIAlertViewController::viewWillAppear() {
  layoutView();
}

void NPIAlertViewController::viewDidAppear() {
  // The focus starts where Return points: one button is both the default and the focused one.
  if (kit::Window* window = view()->window()) window->makeFirstResponder(ui_.defaultButton.get());
  if (didAppear_) didAppear_();
}

void NPIAlertViewController::layoutView() {
  const kit::Rect bounds = view()->bounds();
  NPIAlertLayoutInput in;
  in.bounds = bounds.size;
  in.bodyHeight = informativeTextFieldHeight_;
  in.buttonHeight = ui_.defaultButton->frame().height();
  in.defaultTitleWidth = ui_.defaultButton->font()->widthOfString(ui_.defaultButton->title());
  if (messageText_) in.messageLineHeight = ui_.messageTextField->font()->defaultLineHeight();
  if (alternateButtonText_)
    in.alternateTitleWidth = ui_.alternateButton->font()->widthOfString(*alternateButtonText_);
  const std::string checkboxTitle =
      additionalCheckboxText_ ? foundation::format("   %@", *additionalCheckboxText_) : "";
  if (additionalCheckboxText_) {
    const auto font = ui_.additionalCheckbox->font();
    in.checkboxLineHeight = font->defaultLineHeight();
    in.checkboxTitleWidth = font->widthOfString(checkboxTitle);
  }
  const NPIAlertFrames frames = alertLayout(in);
  if (frames.message) ui_.messageTextField->setFrame(*frames.message);
  if (informativeTextView_) informativeTextView_->setFrame(frames.body);
  ui_.defaultButton->setFrame(frames.defaultButton);
  if (frames.alternateButton) ui_.alternateButton->setFrame(*frames.alternateButton);
  if (frames.checkbox) {
    ui_.additionalCheckbox->setFrame(*frames.checkbox);
    ui_.additionalCheckbox->setTitle(checkboxTitle);
  }
}

// ---- Answers ---------------------------------------------------------------------------------

NPIWindow* NPIAlertViewController::presentingWindow() const {
  kit::Window* shownIn = isViewLoaded() ? ui_.view->window() : nullptr;
  if (!shownIn) return nullptr;
  if (auto* installer = dynamic_cast<NPIWindow*>(shownIn->parentWindow())) return installer;
  return dynamic_cast<NPIWindow*>(shownIn);
}

void NPIAlertViewController::endWith(const char* response) {
  // The window may run a handler that drops this controller: keep it until the end.
  auto keep = shared_from_this();
  if (NPIWindow* window = presentingWindow())
    window->endPopupView(ui_.view.get(), foundation::Dictionary{{kResponseKey, response}});
}

void NPIAlertViewController::defaultButtonDidClick() {
  NPLogInfo("%@ default button did click", kClassName);
  endWith(kDefaultButtonClicked);
}

void NPIAlertViewController::alternateButtonDidClick() {
  NPLogInfo("%@ alternate button did click", kClassName);
  endWith(kAlternateButtonClicked);
}

void NPIAlertViewController::additionalCheckboxDidClick() {
  additionalCheckboxChecked_ = !additionalCheckboxChecked_;
  ui_.additionalCheckbox->setImage(
      kit::Image::imageNamed(additionalCheckboxChecked_ ? kCheckedImage : kUncheckedImage));
}

kit::Button& NPIAlertViewController::buttonFor(NPIAlertAnswer answer) const {
  if (answer == NPIAlertAnswer::Alternate && alternateButtonText_) return *ui_.alternateButton;
  return *ui_.defaultButton;
}

// Return reaches the default button as its key equivalent before any view sees it; Escape
// arrives here from the focused button or, with nothing focused, from the popup window.
void NPIAlertViewController::keyDown(const kit::Event& event) {
  if (event.keyCode() != kit::KeyCode::escape) {
    ViewController::keyDown(event);
    return;
  }
  if (&buttonFor(escapeKeyAnswer_) == ui_.alternateButton.get())
    alternateButtonDidClick();
  else
    defaultButtonDidClick();
}
