#include "Installer/Interface/NPIMainView.h"

#include "Core/View/NPVAlignTextFieldCell.h"

namespace {

namespace L = NPIMainViewLayout;

template <class T, class... A>
std::shared_ptr<T> add(kit::View& parent, A&&... args) {
  auto view = std::make_shared<T>(std::forward<A>(args)...);
  parent.addSubview(view);
  return view;
}

// The window controls show nothing but their images.
std::shared_ptr<kit::Button> addWindowControl(kit::View& parent, const kit::Rect& frame) {
  auto button = add<kit::Button>(parent, frame);
  button->setBordered(false);
  button->setImagePosition(kit::ImagePosition::imageOnly);
  return button;
}

std::shared_ptr<kit::ScrollView> addTextArea(kit::View& parent, const kit::Rect& frame,
                                             std::shared_ptr<kit::TextView>* text) {
  auto scroll = add<kit::ScrollView>(parent, frame);
  scroll->setBorderType(kit::BorderType::noBorder);
  scroll->setHasVerticalScroller(true);
  *text = std::make_shared<kit::TextView>(kit::Rect({0, 0}, frame.size));
  scroll->setDocumentView(*text);
  return scroll;
}

}  // namespace

NPIMainView NPIMainView::make() {
  NPIMainView v;
  v.view = std::make_shared<kit::View>(L::kViewFrame);

  v.normalView = add<kit::View>(*v.view, v.view->bounds());
  v.markView = add<kit::ImageView>(*v.normalView, L::kMarkFrame);
  v.statusView = add<kit::View>(*v.normalView, L::kStatusViewFrame);
  v.infoScrollView = addTextArea(*v.statusView, {40, 70, 520, 20}, &v.infoTextView);
  v.progressIndicator = std::make_shared<NPProgressIndicator>(L::kProgressIndicatorFrame);
  v.statusView->addSubview(v.progressIndicator);
  v.checkingIndicator = add<kit::ImageView>(*v.statusView, L::kCheckingIndicatorFrame);
  v.checkingIndicator->setImageScaling(kit::ImageScaling::none);
  v.checkingIndicator->setHidden(true);

  v.licenseScrollView = addTextArea(*v.normalView, L::kLicenseScrollViewFrame, &v.licenseTextView);
  v.licenseAgreementCheckbox = add<kit::Button>(
      *v.normalView, kit::Rect({L::kLicenseCheckboxX, L::kLicenseScrollViewFrame.maxY() - 16},
                               L::kLicenseCheckboxSize));
  v.licenseAgreementCheckbox->setButtonType(kit::ButtonType::switchButton);
  v.licenseAgreementCheckbox->setBordered(false);
  v.licenseAgreementCheckbox->setImagePosition(kit::ImagePosition::imageOnly);

  v.cancelButton = add<kit::Button>(*v.normalView, L::kCancelButtonFrame);
  v.continueButton = add<kit::Button>(*v.normalView, L::kContinueButtonFrame);

  v.OSSupoortWarningView = std::make_shared<kit::View>(v.view->bounds());
  v.OSSupoortTitleLabel = add<kit::TextField>(*v.OSSupoortWarningView, L::kNoticeTitleFrame);
  v.OSSupoortTitleLabel->setCell(std::make_shared<NPVAlignTextFieldCell>());
  v.OSSupoortTitleLabel->setAlignment(kit::TextAlignment::center);
  v.OSSupoortDescLabel = add<kit::TextField>(*v.OSSupoortWarningView, L::kNoticeBodyFrame);
  v.OSSupoortDescLabel->setAlignment(kit::TextAlignment::center);
  v.OSSupoortDescLabel->setLineBreakMode(kit::LineBreakMode::byWordWrapping);
  v.OSSupoortOKButton = add<kit::Button>(*v.OSSupoortWarningView, L::kNoticeOKButtonFrame);

  v.minimizeButton = addWindowControl(*v.view, L::kMinimizeButtonFrame);
  v.closeButton = addWindowControl(*v.view, L::kCloseButtonFrame);
  return v;
}
