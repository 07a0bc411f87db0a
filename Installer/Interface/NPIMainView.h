// The interface description of the installer's main view: every element NPIViewController
// drives, with its class, nesting and frame. Building it does nothing else: no texts, no
// actions; the controller's viewDidLoad dresses the elements and binds them.
//
// Nesting (bottom-up frames, in points, inside a 600 x 420 view):
//   view
//     normalView              the whole view; the normal screen content
//       markView              the product mark above the messages
//       statusView            the progress bar's container: the message area grows up to its top
//         infoScrollView      message area around infoTextView (placed by the flow)
//         progressIndicator   the progress bar
//         checkingIndicator   the animated indicator, over the progress bar's place
//       productNameLabel      the product's name; with the mark above the license sentence
//       licenseAgreementCheckbox, licenseScrollView (around licenseTextView)
//       cancelButton, continueButton   one row, centred by the controller
//     OSSupoortWarningView    white, added over everything only while shown
//       OSSupoortTitleLabel, OSSupoortDescLabel, OSSupoortOKButton
//     minimizeButton, closeButton      the window controls, top right, above the normal content
//
// Classes: the view, normalView and the notice are NPIViews (a press on them drags the window);
// continue and the notice's OK are NPPrimaryButtons, cancel an NPSecondaryButton, the window
// controls NPIconButtons and the accept box an NPCheckBox, all made as an interface description
// makes them (NPLoadFromInterface).
#pragma once

#include <memory>

#include "Core/View/NPCheckBox.h"
#include "Core/View/NPIView.h"
#include "Core/View/NPIconButton.h"
#include "Core/View/NPPrimaryButton.h"
#include "Core/View/NPProgressIndicator.h"
#include "Core/View/NPSecondaryButton.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/ImageView.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/TextView.h"
#include "Platform/Kit/View.h"

namespace NPIMainViewLayout {
inline const kit::Rect kViewFrame{0, 0, 600, 420};
inline const kit::Rect kMinimizeButtonFrame{540, 388, 20, 20};
inline const kit::Rect kCloseButtonFrame{568, 388, 20, 20};
inline const kit::Rect kMarkFrame{268, 300, 64, 64};
inline const kit::Rect kStatusViewFrame{0, 100, 600, 180};
// In statusView.
inline const kit::Rect kProgressIndicatorFrame{80, 40, 440, 6};
inline const kit::Rect kCheckingIndicatorFrame{284, 27, 32, 32};
// The button row; x and width are the controller's (see NPIButtonPairLayout).
inline const kit::Rect kCancelButtonFrame{148, 48, 150, 36};
inline const kit::Rect kContinueButtonFrame{322, 48, 130, 36};
// The license area's height and y follow its text; its checkbox sits at the first line's left.
inline const kit::Rect kLicenseScrollViewFrame{104, 111, 416, 40};
inline constexpr kit::Size kLicenseCheckboxSize{16, 16};
inline constexpr double kLicenseCheckboxX = 80;
// The product name's height; its place and the mark's on the license screen follow the text.
inline constexpr double kProductNameHeight = 30;
// The highest the mark's top edge goes on the license screen: below the window controls.
inline constexpr double kLicenseMarkTopLimit = 376;
// In OSSupoortWarningView.
inline const kit::Rect kNoticeTitleFrame{40, 250, 520, 40};
inline const kit::Rect kNoticeBodyFrame{60, 140, 480, 96};
inline const kit::Rect kNoticeOKButtonFrame{235, 60, 130, 36};
}  // namespace NPIMainViewLayout

struct NPIMainView {
  std::shared_ptr<kit::View> view;
  std::shared_ptr<kit::View> normalView;
  std::shared_ptr<kit::ImageView> markView;
  std::shared_ptr<kit::TextField> productNameLabel;
  std::shared_ptr<kit::View> statusView;
  std::shared_ptr<kit::ScrollView> infoScrollView;
  std::shared_ptr<kit::TextView> infoTextView;
  std::shared_ptr<NPProgressIndicator> progressIndicator;
  std::shared_ptr<kit::ImageView> checkingIndicator;
  std::shared_ptr<kit::ScrollView> licenseScrollView;
  std::shared_ptr<kit::TextView> licenseTextView;
  std::shared_ptr<NPCheckBox> licenseAgreementCheckbox;
  std::shared_ptr<NPPrimaryButton> continueButton;
  std::shared_ptr<NPSecondaryButton> cancelButton;
  std::shared_ptr<NPIconButton> minimizeButton;
  std::shared_ptr<NPIconButton> closeButton;
  std::shared_ptr<kit::View> OSSupoortWarningView;
  std::shared_ptr<kit::TextField> OSSupoortTitleLabel;
  std::shared_ptr<kit::TextField> OSSupoortDescLabel;
  std::shared_ptr<NPPrimaryButton> OSSupoortOKButton;

  static NPIMainView make();
};
