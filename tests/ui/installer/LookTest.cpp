// The main window offscreen on each screen of the flow, saved as installer-<screen>.png beside
// the test results so the look can be checked by eye, with a few pixels checked here.
#include "Installer/Controllers/Layout/NPIMessageLayout.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Kit/Image.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

using kit::Rect;

// Pixels of the image inside rect (window points) for which pick holds.
int count(const kit::Image& image, const Rect& rect,
          const std::function<bool(const kit::Color&)>& pick) {
  // Samples one point per window point, at its centre: a rect from 0 to 10 gives 0.5 to 9.5, ten
  // samples. Points for which the image has no colour are skipped, so a rect outside the picture
  // counts as 0 rather than failing.
  int n = 0;
  for (double y = rect.minY() + 0.5; y < rect.maxY(); y += 1)
    for (double x = rect.minX() + 0.5; x < rect.maxX(); x += 1)
      if (auto c = image.colorAt({x, y}); c && pick(*c)) ++n;
  return n;
}

// The green and blue limits keep white out, whose red is just as high.
bool reddish(const kit::Color& c) {
  return c.red > 0.75 && c.green < 0.55 && c.blue < 0.55;
}
// Nearly equal channels make it neutral, and the 0.6 limit drops white and the pale edges of
// letters. Black passes too.
bool greyText(const kit::Color& c) {
  return c.red < 0.6 && std::abs(c.red - c.green) < 0.05 && std::abs(c.red - c.blue) < 0.05;
}
bool blue(const kit::Color& c) {
  return c.blue > 0.7 && c.red < 0.35;
}

// The base SetUp has to run before makeInstallerWindow. messageArea asks the scroll view afresh on
// each call, so it follows a change of layout between two pictures.
class Look : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    makeInstallerWindow();
  }
  // The message area in window coordinates.
  Rect messageArea() const {
    const auto& ui = controller->elements();
    return ui.infoScrollView->convertRectToView(ui.infoScrollView->bounds(), nullptr);
  }
  Rect inWindow(const kit::View& v) const { return v.convertRectToView(v.bounds(), nullptr); }
};

TEST_F(Look, EveryScreenOfAnInstallation) {
  const auto& ui = controller->elements();
  // Taken before any reachability is posted, so the message must be there in grey with no red at
  // all.
  auto waiting = savePicture("installer-01-waiting-for-network");
  EXPECT_GT(count(*waiting, messageArea(), greyText), 50);
  EXPECT_EQ(count(*waiting, messageArea(), reddish), 0);

  postReachable(false);
  app().runFor(0.1);
  auto offline = savePicture("installer-02-connection-error");
  EXPECT_GT(count(*offline, messageArea(), reddish), 50);
  EXPECT_GT(count(*offline, inWindow(*ui.checkingIndicator), blue), 10)
      << "the indicator turns below the message";

  postReachable(true);
  auto checking = savePicture("installer-03-checking");
  // The rectangle comes from the indicator's bounds, so it can be searched even when nothing is
  // drawn there.
  EXPECT_EQ(count(*checking, inWindow(*ui.checkingIndicator), blue), 0);

  // The installer's own check is answered before the application check; the section found by the
  // second leads to the license.
  engine->finishInstallerCheck(nullptr, nullptr);
  engine->finishAppCheck(oneSection());
  auto license = savePicture("installer-04-license");
  EXPECT_GT(count(*license, inWindow(*ui.licenseScrollView), blue), 20) << "three links";
  EXPECT_EQ(count(*license, inWindow(*ui.closeButton), greyText), 0) << "no window controls";
  ui.licenseAgreementCheckbox->performClick();
  auto accepted = savePicture("installer-05-license-accepted");
  EXPECT_GT(count(*accepted, inWindow(*ui.licenseAgreementCheckbox), blue), 40);

  // Continue starts a second application check, and the update run begins once that is answered.
  // Progress reported earlier would have no run to go to.
  ui.continueButton->performClick();
  engine->finishAppCheck(oneSection());
  engine->reportUpdateRun(0.4f, "Downloading…");
  auto updating = savePicture("installer-06-updating");
  // Kept in a variable because the same rectangle is searched again after the bar has gone.
  const Rect bar = inWindow(*ui.progressIndicator);
  // Progress 0.4 puts the edge of the fill between the two samples: on a bar 200 wide it ends at
  // 80, and the samples lie at 70 and 90.
  EXPECT_TRUE(blue(*updating->colorAt({bar.minX() + 0.35 * bar.width(), bar.midY()})));
  EXPECT_FALSE(blue(*updating->colorAt({bar.minX() + 0.45 * bar.width(), bar.midY()})));

  engine->finishUpdateRun(nullptr);
  auto complete = savePicture("installer-07-complete");
  EXPECT_EQ(count(*complete, bar, blue), 0) << "the bar is gone";
  EXPECT_GT(count(*complete, messageArea(), greyText), 50);
}

TEST_F(Look, FailedUpdateShowsTheFailureInRed) {
  postReachable(true);
  engine->finishInstallerCheck(nullptr, nullptr);
  engine->finishAppCheck(oneSection());
  controller->elements().licenseAgreementCheckbox->performClick();
  controller->elements().continueButton->performClick();
  engine->finishAppCheck(oneSection());
  engine->reportUpdateRun(0.7f, "Installing…");
  // A non-null error is what makes this run a failure; the other test ends its run with nullptr.
  engine->finishUpdateRun(foundation::Error::make("NPUpdateHelperErrorDomain", 5));
  auto failed = savePicture("installer-08-failed");
  EXPECT_GT(count(*failed, messageArea(), reddish), 50);
  EXPECT_GT(messageArea().height(), 20) << "the failure text takes two lines";
}

}  // namespace
}  // namespace installertest
