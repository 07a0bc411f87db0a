/*
 * Builds the main view's element tree and returns it as a struct of shared pointers, so the
 * controller can drive each element directly. The helpers create a view and attach it to its
 * parent in one step; make calls them from the back of the screen to the front. Elements that
 * belong to the license screen or the checking phase start hidden only where make says so; the
 * rest is left to the controller and the flow.
 */
#include "Installer/Interface/NPIMainView.h"

#include "Core/View/NPVAlignTextFieldCell.h"
#include "Platform/Kit/Layer.h"

namespace {

namespace L = NPIMainViewLayout;

// The new view goes in after the parent's earlier subviews, so the order of calls decides what
// lies on top.
template <class T, class... A>
std::shared_ptr<T> add(kit::View& parent, A&&... args) {
  auto view = std::make_shared<T>(std::forward<A>(args)...);
  parent.addSubview(view);
  return view;
}

// As the interface description makes them: from the archive, then the after-loading step.
template <class T>
std::shared_ptr<T> load(kit::View& parent, const kit::Rect& frame) {
  auto view = NPLoadFromInterface<T>(frame);
  parent.addSubview(view);
  return view;
}

// Returns the scroll view and passes the text view back through text, which must not be null. The
// text view starts at 0, 0 because it lies inside the scroll view, not in the parent.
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
  v.view = std::make_shared<NPIView>(L::kViewFrame);

  v.normalView = add<NPIView>(*v.view, v.view->bounds());
  v.markView = add<kit::ImageView>(*v.normalView, L::kMarkFrame);
  v.statusView = add<kit::View>(*v.normalView, L::kStatusViewFrame);
  v.infoScrollView = addTextArea(*v.statusView, {40, 70, 520, 20}, &v.infoTextView);
  v.progressIndicator = std::make_shared<NPProgressIndicator>(L::kProgressIndicatorFrame);
  v.statusView->addSubview(v.progressIndicator);
  // Shares its centre with the progress bar, (300, 43) in statusView, so one can take the other's
  // place.
  v.checkingIndicator = add<kit::ImageView>(*v.statusView, L::kCheckingIndicatorFrame);
  v.checkingIndicator->setImageScaling(kit::ImageScaling::none);
  v.checkingIndicator->setHidden(true);

  // Starts 36 points above the license area: 111 + 40 + 36 = 187.
  v.productNameLabel = add<kit::TextField>(
      *v.normalView, kit::Rect(0, L::kLicenseScrollViewFrame.maxY() + 36, L::kViewFrame.width(),
                               L::kProductNameHeight));
  v.productNameLabel->setCell(std::make_shared<NPVAlignTextFieldCell>());
  v.productNameLabel->setAlignment(kit::TextAlignment::center);
  v.productNameLabel->setHidden(true);
  v.licenseScrollView = addTextArea(*v.normalView, L::kLicenseScrollViewFrame, &v.licenseTextView);
  // The area's top is at 151, so the box spans 133 to 149, beside the first line of text.
  v.licenseAgreementCheckbox = load<NPCheckBox>(
      *v.normalView, kit::Rect({L::kLicenseCheckboxX, L::kLicenseScrollViewFrame.maxY() - 18},
                               L::kLicenseCheckboxSize));
  v.licenseAgreementCheckbox->setBordered(false);
  v.licenseAgreementCheckbox->setImagePosition(kit::ImagePosition::imageOnly);

  v.cancelButton = load<NPSecondaryButton>(*v.normalView, L::kCancelButtonFrame);
  v.continueButton = load<NPPrimaryButton>(*v.normalView, L::kContinueButtonFrame);

  // Given the full bounds but no parent here: until it is added to the view, only this struct
  // keeps it alive.
  v.OSSupoortWarningView = std::make_shared<NPIView>(v.view->bounds());
  v.OSSupoortWarningView->setWantsLayer(true);
  v.OSSupoortWarningView->layer()->setBackgroundColor(kit::Color::whiteColor());
  v.OSSupoortTitleLabel = add<kit::TextField>(*v.OSSupoortWarningView, L::kNoticeTitleFrame);
  v.OSSupoortTitleLabel->setCell(std::make_shared<NPVAlignTextFieldCell>());
  v.OSSupoortTitleLabel->setAlignment(kit::TextAlignment::center);
  v.OSSupoortDescLabel = add<kit::TextField>(*v.OSSupoortWarningView, L::kNoticeBodyFrame);
  v.OSSupoortDescLabel->setAlignment(kit::TextAlignment::center);
  v.OSSupoortDescLabel->setLineBreakMode(kit::LineBreakMode::byWordWrapping);
  v.OSSupoortOKButton = load<NPPrimaryButton>(*v.OSSupoortWarningView, L::kNoticeOKButtonFrame);

  // Added to the outer view after normalView, so they stay above the normal content and remain
  // when that is hidden.
  v.minimizeButton = load<NPIconButton>(*v.view, L::kMinimizeButtonFrame);
  v.closeButton = load<NPIconButton>(*v.view, L::kCloseButtonFrame);
  return v;
}
