#include "Installer/Controllers/ViewControllers/NPIViewController.h"

#include <initializer_list>
#include <iostream>

#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/HeightCalculate.h"
#include "Core/Model/NPNetworkHelper.h"
#include "Core/View/NPIFont.h"
#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "Installer/Controllers/Layout/NPIButtonPairLayout.h"
#include "Installer/Controllers/Layout/NPILicenseLayout.h"
#include "Installer/Controllers/Layout/NPIMessageLayout.h"
#include "Installer/Controllers/Pictures/NPIScreenRecorder.h"
#include "Installer/Controllers/Pictures/NPIScreenSamples.h"
#include "Installer/Controllers/ViewControllers/NPIAlertViewController.h"
#include "Installer/Controllers/ViewControllers/NPIKitTimers.h"
#include "Installer/NPIWindow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/KeyCode.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Workspace.h"

namespace {

constexpr const char* kClassName = "NPIViewController";

kit::Color toKit(const NPIColor& c) {
  return {c.red, c.green, c.blue, c.alpha};
}

kit::Rect toKit(const NPIFrame& f) {
  return {f.x, f.y, f.width, f.height};
}

// A sample picture's stage: a fresh view controller on an installer window that is never shown.
class WindowStage : public NPIScreenSamples::Stage {
 public:
  explicit WindowStage(std::shared_ptr<NPUpdateEngine> engine)
      : window_(std::make_shared<NPIWindow>(kit::Rect{0, 0, 600, 420},
                                            kit::WindowStyleMask::borderless)),
        controller_(
            NPIViewController::initWithDependencies({std::move(engine), nullptr, nullptr})) {
    window_->contentView()->addSubview(controller_->view());
  }
  ~WindowStage() override {
    controller_.reset();
    window_->close();
  }
  NPIFlowController& flow() override { return controller_->flow(); }
  void composeAlert(const NPIAlertTexts& texts) override {
    alert_ = NPIAlertViewController::initWithTexts(texts);
    alert_->layoutView();
    NPIWindow::composePopup(*window_->contentView(), alert_->view(), {});
  }
  bool saveToPNG(const std::string& path) override { return window_->displayToPNG(path); }

 private:
  std::shared_ptr<NPIWindow> window_;
  std::shared_ptr<NPIViewController> controller_;
  std::shared_ptr<NPIAlertViewController> alert_;
};

const kit::Color kNoticeTitleColor{0, 0, 0, 0.87};
const kit::Color kNoticeBodyColor{0, 0, 0, 0.54};
const kit::Color kLicenseTextColor{0, 0, 0, 0.87};
const kit::Color kLinkColor{0.0, 0.47058823529411764, 0.8392156862745098, 1.0};
const kit::Color kSelectedLinkColor{1.0, 0.0, 0.0, 1.0};

// A window control's default, hovered and pressed images: "<name>", "<name> hover" and
// "<name> pressed".
void setImages(NPIconButton& control, const std::string& name) {
  control.setDefaultImage(kit::Image::imageNamed(name));
  control.setHoveredImage(kit::Image::imageNamed(name + " hover"));
  control.setPressedImage(kit::Image::imageNamed(name + " pressed"));
}

}  // namespace

// ---- Creation --------------------------------------------------------------------------------

std::shared_ptr<NPIViewController> NPIViewController::init() {
  return initWithDependencies({NPUpdateHelper::sharedInstance(),
                               [] { NPNetworkHelper::sharedInstance(); },
                               [] { kit::Application::shared().terminate(); }});
}

std::shared_ptr<NPIViewController> NPIViewController::initWithDependencies(
    Dependencies dependencies) {
  return std::shared_ptr<NPIViewController>(new NPIViewController(std::move(dependencies)));
}

NPIViewController::NPIViewController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), flow_([this] {
        auto timers = std::make_shared<NPIKitTimerScheduler>();
        return NPIFlowController::initWithScreen(*this, dependencies_.engine, timers, timers);
      }()) {}

// The flow goes first: it stops observing and stops the indicator's timer.
NPIViewController::~NPIViewController() {
  flow_.reset();
  if (firstResponderObserver_)
    foundation::NotificationCenter::defaultCenter().removeObserver(*firstResponderObserver_);
  if (terminationObserver_) kit::Application::shared().removeObserver(*terminationObserver_);
}

void NPIViewController::recordScreensInto(const std::string& folder) {
  NPIScreenSamples::saveInto(folder, [](std::shared_ptr<NPUpdateEngine> engine) {
    return std::make_unique<WindowStage>(std::move(engine));
  });
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  recorder_ = std::make_shared<NPIScreenRecorder>(folder, [weak]() -> kit::Window* {
    auto self = std::static_pointer_cast<NPIViewController>(weak.lock());
    return self && self->isViewLoaded() ? self->view()->window() : nullptr;
  });
  if (!terminationObserver_) {
    terminationObserver_ =
        kit::Application::shared().addObserver(kit::ApplicationNotification::willTerminate, [weak] {
          auto self = std::static_pointer_cast<NPIViewController>(weak.lock());
          if (self && self->recorder_) self->recorder_->saveNow();
        });
  }
  screenDidChange();
}

void NPIViewController::bind(kit::Control& control, void (NPIViewController::*action)()) {
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  control.setAction([weak, action](kit::Control&) {
    if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock())) ((*self).*action)();
  });
}

void NPIViewController::bindFlowAction(kit::Control& control, void (NPIFlowController::*action)()) {
  std::weak_ptr<NPIFlowController> weak = flow_;
  control.setAction([weak, action](kit::Control&) {
    if (auto flow = weak.lock()) ((*flow).*action)();
  });
}

// ---- View life -------------------------------------------------------------------------------

void NPIViewController::loadView() {
  ui_ = NPIMainView::make();
  setView(ui_.view);
}

void NPIViewController::viewDidLoad() {
  NPLogVerbose("%s", NP_FUNCTION);
  view()->setWantsLayer(true);

  setImages(*ui_.minimizeButton, "installer_window_minimize");
  setImages(*ui_.closeButton, "installer_window_close");
  ui_.markView->setImage(kit::Image::imageNamed("installer_mark"));
  // What assistive technology calls the controls that show no text.
  ui_.minimizeButton->setAccessibilityLabel(NPLocalizedString("IDS_INSTALLER_MINIMIZE"));
  ui_.closeButton->setAccessibilityLabel(NPLocalizedString("IDS_INSTALLER_CLOSE"));
  ui_.checkingIndicator->setAccessibilityRole(kit::AccessibilityRole::busyIndicator);
  ui_.checkingIndicator->setAccessibilityLabel(NPLocalizedString("IDS_INSTALLER_WAITING"));
  ui_.progressIndicator->setAccessibilityLabel(NPLocalizedString("IDS_INSTALLER_PROGRESS"));

  ui_.infoScrollView->setHidden(true);
  ui_.infoScrollView->setBorderType(kit::BorderType::noBorder);
  ui_.infoTextView->setSelectable(false);
  ui_.infoTextView->setFont(NPIFont::regular14());
  ui_.infoTextView->setTextColor(toKit(messageTextColor(false)));
  ui_.infoTextView->setBackgroundColor(kit::Color::whiteColor());
  // Selectable, so that a click reaches its links and Tab can walk through them.
  ui_.licenseTextView->setSelectable(true);
  {
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    ui_.licenseTextView->setLinkClickHandler(
        [weak](kit::TextView& textView, const std::string& link, std::size_t index) {
          auto self = std::static_pointer_cast<NPIViewController>(weak.lock());
          return self && self->textView(textView, link, index);
        });
  }
  ui_.productNameLabel->setFont(NPIFont::medium24());
  ui_.productNameLabel->setTextColor(kNoticeTitleColor);
  ui_.productNameLabel->setStringValue(NPLocalizedString("IDS_INSTALLER_PRODUCT_NAME"));

  for (kit::View* element : std::initializer_list<kit::View*>{
           ui_.progressIndicator.get(), ui_.licenseAgreementCheckbox.get(),
           ui_.licenseScrollView.get(), ui_.continueButton.get(), ui_.cancelButton.get()})
    element->setHidden(true);

  ui_.continueButton->setTitle(NPLocalizedString("IDS_INSTALLER_CONTINUE"));
  // The default button, drawn as such: Return presses it while it is shown and enabled, whatever
  // has the focus (the space bar presses the focused control).
  ui_.continueButton->setKeyEquivalent("\r");
  ui_.cancelButton->setTitle(NPLocalizedString("IDS_INSTALLER_CANCEL"));

  bindFlowAction(*ui_.continueButton, &NPIFlowController::contiuneButtonDidClick);
  bindFlowAction(*ui_.cancelButton, &NPIFlowController::cancelButtonDidClick);
  bindFlowAction(*ui_.minimizeButton, &NPIFlowController::minimizeButtonDidClick);
  bindFlowAction(*ui_.closeButton, &NPIFlowController::closeButtonDidClick);
  bindFlowAction(*ui_.OSSupoortOKButton, &NPIFlowController::okButtonDidClick);
  bind(*ui_.licenseAgreementCheckbox, &NPIViewController::licenseAgreementCheckboxDidChange);

  // The waiting-for-network screen and the observation; the monitor's first report, which
  // starts the flow, arrives asynchronously once it exists.
  flow_->start();
  if (dependencies_.startNetworkMonitor) dependencies_.startNetworkMonitor();
  setupOSSupportView();
}

void NPIViewController::setupOSSupportView() {
  ui_.OSSupoortTitleLabel->setFont(NPIFont::medium24());
  ui_.OSSupoortTitleLabel->setTextColor(kNoticeTitleColor);
  ui_.OSSupoortTitleLabel->setStringValue(NPLocalizedString("IDS_INSTALLER_CORVANE_SUPPORT"));
  ui_.OSSupoortDescLabel->setFont(NPIFont::regular16());
  ui_.OSSupoortDescLabel->setTextColor(kNoticeBodyColor);
  ui_.OSSupoortDescLabel->setStringValue(
OSSupportNoticeBody());
  ui_.OSSupoortOKButton->setTitle(NPLocalizedString("IDS_OK"));
  ui_.OSSupoortWarningView->setAccessibilityRole(kit::AccessibilityRole::group);
  ui_.OSSupoortWarningView->setAccessibilityLabel(ui_.OSSupoortTitleLabel->stringValue());
  ui_.OSSupoortWarningView->setAccessibilityHelp(ui_.OSSupoortDescLabel->stringValue());
}

void NPIViewController::viewDidAppear() {
  kit::ViewController::viewDidAppear();
  // Closing the window from outside takes the close button's path. A card is pictured once it
  // has faded in.
  if (NPIWindow* window = installerWindow()) {
    std::weak_ptr<NPIFlowController> weakFlow = flow_;
    window->setCloseRequestHandler([weakFlow] {
      if (auto flow = weakFlow.lock()) flow->closeRequested();
    });
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    window->setPopupDidSettleHandler([weak] {
      if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock()))
        self->screenDidChange();
    });
  }
  if (hasRegistKeyboardNotification_) return;
  hasRegistKeyboardNotification_ = true;
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  firstResponderObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      NPIWindow::kFirstResponderChangedNotification, [weak](const foundation::Notification&) {
        if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock()))
          self->handleFirstResponderChangeNotification();
      });
}

void NPIViewController::viewDidDisappear() {
  kit::ViewController::viewDidDisappear();
  if (firstResponderObserver_)
    foundation::NotificationCenter::defaultCenter().removeObserver(*firstResponderObserver_);
  firstResponderObserver_.reset();
  hasRegistKeyboardNotification_ = false;
}

void NPIViewController::viewDidLayout() {
  auto font = ui_.continueButton->font() ? ui_.continueButton->font() : NPIFont::medium14();
  const auto pair =
      buttonPairLayout(font->widthOfString(ui_.continueButton->title()),
                       font->widthOfString(ui_.cancelButton->title()), view()->bounds().width());
  // A title cut by the widest button is offered whole as the button's tooltip; once set it
  // stays for later passes.
  if (pair.continueNeedsToolTip) ui_.continueButton->setToolTip(ui_.continueButton->title());
  if (pair.cancelNeedsToolTip) ui_.cancelButton->setToolTip(ui_.cancelButton->title());
  const kit::Rect cancel = ui_.cancelButton->frame();
  ui_.cancelButton->setFrame({pair.cancelX, cancel.y(), pair.cancelWidth, cancel.height()});
  ui_.continueButton->setFrame({pair.continueX, cancel.y(), pair.continueWidth, cancel.height()});
}

// ---- Message area, progress bar, indicator ---------------------------------------------------

void NPIViewController::setMessageAreaHidden(bool hidden) {
  ui_.infoScrollView->setHidden(hidden);
  screenDidChange();
}

void NPIViewController::setMessageText(const std::string& text, bool isError) {
  kit::TextAttributes attributes;
  attributes.font = ui_.infoTextView->font();
  attributes.foregroundColor = toKit(messageTextColor(isError));
  attributes.paragraphStyle = kit::ParagraphStyle{kit::TextAlignment::center, NPIMessageLineSpacing,
                                                  kit::LineBreakMode::byWordWrapping};
  const double width = messageAreaWidth(view()->bounds().width());
  const double height = HeightCalculate::heightWithString(text, attributes, width);
  const kit::Rect bar = ui_.progressIndicator->frame();
  const NPIFrame frame = messageAreaFrame(view()->bounds().width(), bar.y(), bar.height(),
                                          ui_.statusView->bounds().height(), height);
  ui_.infoScrollView->setFrame({frame.x, frame.y, frame.width, frame.height});
  ui_.infoTextView->textStorage().setAttributedString(kit::AttributedString(text, attributes));
  screenDidChange();
}

void NPIViewController::setProgressBarHidden(bool hidden) {
  ui_.progressIndicator->setHidden(hidden);
  screenDidChange();
}

void NPIViewController::setProgressValue(double fraction) {
  const bool wasEmpty = ui_.progressIndicator->doubleValue() <= 0;
  ui_.progressIndicator->setDoubleValue(fraction);
  // A bar's first progress completes the screen it belongs to.
  if (wasEmpty != (fraction <= 0)) screenDidChange();
}

void NPIViewController::setCheckingIndicatorHidden(bool hidden) {
  ui_.checkingIndicator->setHidden(hidden);
  screenDidChange();
}

std::optional<std::string> NPIViewController::checkingIndicatorImageName() const {
  const auto& image = ui_.checkingIndicator->image();
  if (!image) return std::nullopt;
  return image->name();
}

bool NPIViewController::setCheckingIndicatorImage(const std::string& imageName) {
  auto image = kit::Image::imageNamed(imageName);
  ui_.checkingIndicator->setImage(image);
  return image != nullptr;
}

// ---- Controls --------------------------------------------------------------------------------

kit::Button& NPIViewController::button(NPIButton which) const {
  switch (which) {
    case NPIButton::Continue:
      return *ui_.continueButton;
    case NPIButton::Cancel:
      return *ui_.cancelButton;
    case NPIButton::Minimize:
      return *ui_.minimizeButton;
    case NPIButton::Close:
      break;
  }
  return *ui_.closeButton;
}

void NPIViewController::setButtonHidden(NPIButton which, bool hidden) {
  button(which).setHidden(hidden);
  screenDidChange();
}

void NPIViewController::setButtonEnabled(NPIButton which, bool enabled) {
  button(which).setEnabled(enabled);
  screenDidChange();
}

// ---- License screen --------------------------------------------------------------------------

void NPIViewController::showLicenseScreen() {
  // The link colour comes from the view's link attributes until a link is selected.
  kit::TextAttributes linkLook = ui_.licenseTextView->linkTextAttributes();
  linkLook.foregroundColor = kLinkColor;
  ui_.licenseTextView->setLinkTextAttributes(linkLook);
  setLicenseText(std::nullopt);
  // The box is what the sentence beside it says.
  ui_.licenseAgreementCheckbox->setAccessibilityLabel(licenseSentence_.text);

  const kit::Rect area = ui_.licenseScrollView->frame();
  const kit::Rect buttons = ui_.continueButton->frame();
  const kit::Rect mark = ui_.markView->frame();
  const double height =
      HeightCalculate::heightWithString(licenseSentence_.text, NPIFont::regular12(), area.width());
  const NPILicenseLayout layout =
      licenseLayout({area.x(), area.y(), area.width(), area.height()}, height, buttons.maxY(),
                    ui_.licenseAgreementCheckbox->frame().height(),
                    NPIMainViewLayout::kProductNameHeight, mark.width(), mark.height(),
                    ui_.normalView->bounds().width(), NPIMainViewLayout::kLicenseMarkTopLimit);
  ui_.licenseScrollView->setFrame(toKit(layout.area));
  ui_.licenseAgreementCheckbox->setFrameOrigin(
      {ui_.licenseAgreementCheckbox->frame().x(), layout.checkboxY});
  ui_.productNameLabel->setFrame(toKit(layout.productName));
  ui_.markView->setFrame(toKit(layout.mark));

  ui_.licenseAgreementCheckbox->setChecked(false);
  ui_.continueButton->setEnabled(false);
  ui_.licenseAgreementCheckbox->setHidden(false);
  ui_.licenseScrollView->setHidden(false);
  ui_.productNameLabel->setHidden(false);
  screenDidChange();
}

void NPIViewController::hideLicenseScreen() {
  ui_.licenseAgreementCheckbox->setHidden(true);
  ui_.licenseScrollView->setHidden(true);
  ui_.productNameLabel->setHidden(true);
  ui_.markView->setFrame(NPIMainViewLayout::kMarkFrame);
  screenDidChange();
}

void NPIViewController::setLicenseText(std::optional<long> redLink) {
  licenseSentence_ = localizedLicenseSentence();
  kit::TextAttributes look;
  look.font = NPIFont::regular12();
  look.foregroundColor = kLicenseTextColor;
  look.paragraphStyle =
      kit::ParagraphStyle{kit::TextAlignment::left, 0, kit::LineBreakMode::byWordWrapping};
  kit::AttributedString text(licenseSentence_.text, look);
  for (const NPILicenseLink& link : licenseSentence_.links) {
    kit::TextAttributes attributes;
    attributes.link = link.url;
    if (redLink) {
      attributes.foregroundColor =
          static_cast<long>(link.kind) == *redLink ? kSelectedLinkColor : kLinkColor;
    }
    text.addAttributes(attributes, {link.location, link.length});
  }
  ui_.licenseTextView->textStorage().setAttributedString(text);
}

// The box's action replaces its own toggling: continue follows the new state.
void NPIViewController::licenseAgreementCheckboxDidChange() {
  const bool wasChecked = ui_.licenseAgreementCheckbox->checked();
  ui_.continueButton->setEnabled(!wasChecked);
  ui_.licenseAgreementCheckbox->setChecked(!wasChecked);
  screenDidChange();
}

bool NPIViewController::textView(kit::TextView&, const std::string& clickedOnLink, std::size_t) {
  if (clickedOnLink.empty()) return false;
  // A click opens what it hits and ends a keyboard selection that stood before it.
  clearLinkSelection();
  NPLogInfo("clickedOnLink:%@", clickedOnLink);
  return kit::Workspace::openURL(clickedOnLink);
}

void NPIViewController::licenseAgreementDidClick() {
  const std::string url = legalPagesSite() + NPILicenseAgreementPathWithoutSlash;
  if (!kit::Workspace::openURL(url)) NPLogError("Failed to open url:%@", url);
}

void NPIViewController::handleFirstResponderChangeNotification() {
  ++firstResponderChanges_;
  kit::Window* window = isViewLoaded() ? view()->window() : nullptr;
  if (!window) return;
  if (window->firstResponder() == ui_.licenseTextView.get()) {
    // A click gives the sentence the focus as well; only the keyboard walks through the links,
    // so the mouse leaves no link selected.
    const kit::Event* cause = kit::Application::shared().currentEvent();
    if (cause && cause->isMouseEvent()) {
      clearLinkSelection();
      return;
    }
    if (linksIndex_ > 2) return;
    const long previous = linksIndex_;
    linksIndex_ = previous + 1;
    changeLinkColor(previous);
    return;
  }
  if (linksIndex_ == 1 || linksIndex_ == 2) {
    // Back to the sentence, whose report selects the next link.
    window->makeFirstResponder(ui_.licenseTextView.get());
  } else if (linksIndex_ >= 3) {
    linksIndex_ = 0;
    changeLinkColor(-1);
  }
}

void NPIViewController::clearLinkSelection() {
  if (linksIndex_ == 0) return;
  linksIndex_ = 0;
  changeLinkColor(-1);
}

void NPIViewController::changeLinkColor(long index) {
  setLicenseText(index >= 0 && index <= 2 ? std::optional<long>(index) : std::optional<long>(-1));
  kit::TextAttributes linkLook = ui_.licenseTextView->linkTextAttributes();
  linkLook.foregroundColor.reset();
  ui_.licenseTextView->setLinkTextAttributes(linkLook);
  // The red link is the focus assistive technology reads (its element carries its address).
  std::optional<std::string> selected;
  for (const NPILicenseLink& link : licenseSentence_.links)
    if (static_cast<long>(link.kind) == index) selected = link.url;
  for (const auto& element : ui_.licenseTextView->accessibilityLinks())
    element->setAccessibilityFocused(selected && element->accessibilityHelp() == *selected);
}

void NPIViewController::keyUp(const kit::Event& event) {
  kit::ViewController::keyUp(event);
  std::cerr << "#### key up" << std::endl;
  kit::Window* window = isViewLoaded() ? view()->window() : nullptr;
  if (event.keyCode() == kit::KeyCode::space && window &&
      window->firstResponder() == ui_.licenseTextView.get())
    openLinkOfIndex(linksIndex_);
}

bool NPIViewController::openLinkOfIndex(long index) {
  if (index < 1 || index > 3) return false;
  return kit::Workspace::openURL(legalPageURLs(legalPagesSite())[std::size_t(index - 1)]);
}

bool NPIViewController::activateLicenseLink(std::size_t index) {
  if (index >= licenseSentence_.links.size()) return false;
  return textView(*ui_.licenseTextView, licenseSentence_.links[index].url,
                  licenseSentence_.links[index].location);
}

void NPIViewController::selectLicenseLink(std::optional<std::size_t> index) {
  if (!index || *index >= licenseSentence_.links.size()) {
    linksIndex_ = 0;
    changeLinkColor(-1);
    return;
  }
  const long kind = static_cast<long>(licenseSentence_.links[*index].kind);
  linksIndex_ = kind + 1;
  changeLinkColor(kind);
}

// ---- Normal content and the OS-support notice ------------------------------------------------

bool NPIViewController::isNormalViewHidden() const {
  return ui_.normalView->isHidden();
}

void NPIViewController::setNormalViewHidden(bool hidden) {
  ui_.normalView->setHidden(hidden);
  screenDidChange();
}

void NPIViewController::addOSSupportWarningView() {
  ui_.OSSupoortWarningView->setFrame(view()->bounds());
  // Over everything, the window controls included: its OK button is the way out.
  view()->addSubview(ui_.OSSupoortWarningView);
  screenDidChange();
}

void NPIViewController::removeOSSupportWarningView() {
  ui_.OSSupoortWarningView->removeFromSuperview();
  screenDidChange();
}

// ---- Popups and the window -------------------------------------------------------------------

NPIWindow* NPIViewController::installerWindow() const {
  return isViewLoaded() ? dynamic_cast<NPIWindow*>(ui_.view->window()) : nullptr;
}

void NPIViewController::beginPopupAlert(const NPIAlertTexts& texts, PopupCompletion completion) {
  NPIWindow* window = installerWindow();
  if (!window) {
    // Nowhere to ask: the question counts as answered with "go on".
    NPLogError("%@ no installer window for the question %@", kClassName, texts.informativeText);
    dispatch::MainQueue::main().async([completion = std::move(completion)] {
      if (completion) completion(foundation::Dictionary());
    });
    return;
  }
  auto shared = std::static_pointer_cast<NPIWindow>(window->shared_from_this());
  // The card lives until its answer has been handed over.
  auto alert = NPIAlertViewController::initWithTexts(texts);
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  alert->setDidAppearHandler([weak] {
    if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock()))
      self->screenDidChange();
  });
  alerts_.push_back(alert);
  auto card = alert->view();
  shared->beginPopupView(
      card, [weak, alert, completion = std::move(completion)](const foundation::Dictionary& info) {
        if (completion) completion(info);
        if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock()))
          std::erase(self->alerts_, alert);
        // The card is still up while its answer is handed over: the screen beneath it is
        // reported once it has gone.
        dispatch::MainQueue::main().async([weak] {
          if (auto self = std::static_pointer_cast<NPIViewController>(weak.lock()))
            self->screenDidChange();
        });
      });
}

void NPIViewController::minimizeWindow() {
  if (auto* window = isViewLoaded() ? view()->window() : nullptr) window->miniaturize();
}

void NPIViewController::terminate() {
  if (dependencies_.terminate) dependencies_.terminate();
}

// ---- Screen pictures -------------------------------------------------------------------------

void NPIViewController::screenDidChange() {
  if (!recorder_ || !isViewLoaded()) return;
  auto shown = [](const kit::View& v) { return v.isHiddenOrHasHiddenAncestor() ? '0' : '1'; };
  const std::string message = ui_.infoTextView->string();
  std::string signature = message;
  for (const kit::View* v : std::initializer_list<const kit::View*>{
           ui_.infoScrollView.get(), ui_.progressIndicator.get(), ui_.checkingIndicator.get(),
           ui_.continueButton.get(), ui_.cancelButton.get(), ui_.licenseScrollView.get(),
           ui_.minimizeButton.get()})
    signature += shown(*v);
  signature += ui_.continueButton->isEnabled() ? 'e' : 'd';
  const bool notice = ui_.OSSupoortWarningView->superview() != nullptr;
  signature += notice ? 'n' : '-';
  // The card is pictured once it is on the screen, over its mask.
  const NPIWindow* window = installerWindow();
  if (window && window->isPopupFading()) return;
  const bool card = window && window->popupView();
  signature += card ? 'p' : '-';
  // A progress screen is pictured once its bar shows progress, not while it is still empty.
  if (!ui_.progressIndicator->isHiddenOrHasHiddenAncestor() &&
      ui_.progressIndicator->doubleValue() <= 0)
    return;

  std::string name;
  if (card) {
    name = "exit-or-not";
  } else if (notice) {
    name = "system-notice";
  } else if (!ui_.licenseScrollView->isHiddenOrHasHiddenAncestor()) {
    name = ui_.continueButton->isEnabled() ? "license-accepted" : "license";
  } else if (!ui_.infoScrollView->isHidden() && !message.empty()) {
    name = NPIScreenRecorder::messageStem(message);
  } else {
    name = "screen";
  }
  recorder_->screenDidChange(std::move(signature), std::move(name));
}
