// The installer's real main view driven by the flow: what each screen operation does to the
// elements, the indicator's frames from the bundle's images, the license screen, the button
// row, and the exit-or-not card through the window's popup protocol.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "App/Model/NPSettingsKeys.h"
#include "Core/Extensions/HeightCalculate.h"
#include "Core/View/NPIFont.h"
#include "Installer/Controllers/Flow/NPILicenseSentence.h"
#include "Installer/Controllers/Layout/NPIMessageLayout.h"
#include "Installer/Interface/NPIMainView.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Kit/Accessibility.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/KeyCode.h"
#include "Platform/Kit/Workspace.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that need the installer's window and controller in place. SetUp makes them, so
// a test body starts on the first screen and drives the rest through the controller, the fake
// engine or the elements themselves.
class MainView : public InstallerTest {
 protected:
  // The pictures in folder whose names start with prefix (numbered ones: a digit), sorted.
  static std::vector<std::string> pictures(const std::string& folder,
                                           const std::string& prefix = "") {
    // An empty prefix selects names that begin with a digit, so the "sample-" pictures stay out of
    // the numbered list. A given prefix has to match at position 0, which rfind(prefix, 0) checks
    // without searching further. The cast to unsigned char is needed because isdigit is undefined
    // for negative char values.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (prefix.empty() ? std::isdigit(static_cast<unsigned char>(name[0])) != 0
                         : name.rfind(prefix, 0) == 0)
        files.push_back(name);
    }
    // directory_iterator gives no particular order, so the names are sorted before tests compare
    // whole lists. The two-digit numbers make the text order the numeric one: "02-" comes before
    // "10-".
    std::sort(files.begin(), files.end());
    return files;
  }
  void SetUp() override {
    // The base fixture is prepared first and the window made after it. LicenseLinks::SetUp builds
    // on the same order and then walks on to the license.
    InstallerTest::SetUp();
    makeInstallerWindow();
  }
  // Dereferences the controller, so it may be called only once SetUp has made the window. The
  // reference is const but the elements are held by pointer, so tests can still click and change
  // them through it.
  const NPIMainView& ui() const { return controller->elements(); }
  // Asks about the ancestors too: an element in a hidden container counts as not shown even when
  // its own hidden flag is clear.
  bool shown(const kit::View& v) const { return !v.isHiddenOrHasHiddenAncestor(); }
};

TEST_F(MainView, FirstScreenWaitsForTheNetwork) {
  EXPECT_EQ(monitorStarts, 1);
  EXPECT_TRUE(controller->flow().isObservingNetwork());
  EXPECT_TRUE(shown(*ui().infoScrollView));
  EXPECT_EQ(ui().infoTextView->string(), NPLocalizedString("IDS_INSTALLER_CHECK_INTERNET"));
  // If the lookup handed back the key itself, the comparison above would hold with no translation
  // at all. This line rules that out.
  EXPECT_NE(ui().infoTextView->string(), "IDS_INSTALLER_CHECK_INTERNET")
      << "the bundle's translations are in use";
  // The list type is spelled out because the elements are pointers to different view classes, from
  // which no common type would be deduced.
  for (const kit::View* v : std::initializer_list<const kit::View*>{
           ui().progressIndicator.get(), ui().licenseScrollView.get(),
           ui().licenseAgreementCheckbox.get(), ui().continueButton.get(), ui().cancelButton.get()})
    EXPECT_FALSE(shown(*v));
  EXPECT_TRUE(shown(*ui().minimizeButton));
  EXPECT_TRUE(shown(*ui().closeButton));
  EXPECT_EQ(ui().continueButton->title(), NPLocalizedString("IDS_INSTALLER_CONTINUE"));
  EXPECT_EQ(ui().cancelButton->title(), NPLocalizedString("IDS_INSTALLER_CANCEL"));
  // The window controls' three images each.
  for (const auto& [control, name] :
       {std::pair{ui().minimizeButton.get(), std::string("installer_window_minimize")},
        {ui().closeButton.get(), std::string("installer_window_close")}}) {
    // All three images must exist before their names are read below, so this is an assertion that
    // ends the test rather than one that lets it run on to a null image.
    ASSERT_TRUE(control->defaultImage() && control->hoveredImage() && control->pressedImage())
        << name;
    // The name of the default image is the base, and the other two add a suffix to it, as in
    // "installer_window_close hover" and "installer_window_close pressed".
    EXPECT_EQ(control->defaultImage()->name(), name);
    EXPECT_EQ(control->hoveredImage()->name(), name + " hover");
    EXPECT_EQ(control->pressedImage()->name(), name + " pressed");
  }
  // The button family's font.
  for (const kit::Button* b : {static_cast<const kit::Button*>(ui().continueButton.get()),
                               static_cast<const kit::Button*>(ui().cancelButton.get()),
                               static_cast<const kit::Button*>(ui().OSSupoortOKButton.get())})
    EXPECT_EQ(*b->font(), *NPIFont::medium14()) << b->title();
  EXPECT_FALSE(ui().infoTextView->isSelectable());
}

TEST_F(MainView, NoticeTextsNameTheSystem) {
  const std::string body = ui().OSSupoortDescLabel->stringValue();
  EXPECT_EQ(body.find("[OS]"), std::string::npos);
  EXPECT_EQ(body, [] {
    std::string text = NPLocalizedString("IDS_INSTALLER_CORVANE_SUPPORT_BODY");
    for (auto at = text.find("[OS]"); at != std::string::npos; at = text.find("[OS]"))
      text.replace(at, 4, foundation::ProcessInfo::operatingSystemName());
    return text;
  }());
  EXPECT_EQ(ui().OSSupoortTitleLabel->font()->pointSize(), 24);
  EXPECT_EQ(ui().OSSupoortOKButton->title(), NPLocalizedString("IDS_OK"));
}

// The message area sits 24 points above the progress bar, as wide as the view less 80 points,
// as tall as its text up to the top of the bar's container.
TEST_F(MainView, MessageAreaIsPlacedAboveTheProgressBar) {
  // The text is set before the frames are read, since the area's height follows from the text it
  // holds.
  controller->setMessageText("Short", false);
  const kit::Rect bar = ui().progressIndicator->frame();
  const kit::Rect area = ui().infoScrollView->frame();
  // 520 of the view's 600 points leave 80, split evenly, so the left edge is at 40.
  EXPECT_EQ(area.x(), 40);
  EXPECT_EQ(area.y(), bar.maxY() + 24);
  EXPECT_EQ(area.width(), 520);
  // The height is measured with the attributes the view really uses at its first character. Font,
  // line spacing and alignment are then checked separately, so a wrong style cannot hide behind a
  // height that matches it.
  kit::TextAttributes attributes = ui().infoTextView->textStorage().attributesAt(0);
  EXPECT_DOUBLE_EQ(area.height(), HeightCalculate::heightWithString("Short", attributes, 520));
  EXPECT_EQ(attributes.paragraphStyle->alignment, kit::TextAlignment::center);
  EXPECT_EQ(attributes.paragraphStyle->lineSpacing, 8);
  EXPECT_EQ(attributes.font->pointSize(), 14);

  std::string longText;
  // Forty repeats of a 50-character sentence make 2000 characters, more than fits between the bar
  // and the top of the container.
  for (int i = 0; i < 40; ++i) longText += "A message far longer than the room above the bar. ";
  controller->setMessageText(longText, true);
  const kit::Rect cut = ui().infoScrollView->frame();
  // The area's frame is in the coordinates of statusView, so its top edge can be compared directly
  // with the height of that view's bounds.
  EXPECT_EQ(cut.maxY(), ui().statusView->bounds().height()) << "cut at the container's top";
  EXPECT_GT(ui().infoTextView->frame().height(), cut.height()) << "the rest scrolls";
  // The second argument of setMessageText chooses the colour, and the same flag is passed here to
  // get the expected one. It is read at the last character, size() - 1, to show that the colour
  // reaches the end of the text.
  const auto red = messageTextColor(true);
  const auto colour =
      ui().infoTextView->textStorage().attributesAt(longText.size() - 1).foregroundColor;
  ASSERT_TRUE(colour);
  // messageTextColor returns its own kind of colour, so the four components are copied into a
  // kit::Color for the comparison.
  EXPECT_EQ(*colour, (kit::Color{red.red, red.green, red.blue, red.alpha}));
}

// Twelve frame images ship with the bundle: frames 1 to 12, then 1 again at once.
TEST_F(MainView, CheckingIndicatorCyclesThroughTheBundlesFrames) {
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) {
    controller->flow().updateIndicator();
    names.push_back(controller->checkingIndicatorImageName().value_or("(none)"));
  }
  std::vector<std::string> expected;
  for (int n = 1; n <= 12; ++n) expected.push_back("installer progress  " + std::to_string(n));
  expected.push_back("installer progress  1");
  expected.push_back("installer progress  2");
  EXPECT_EQ(names, expected);
}

TEST_F(MainView, CheckingIndicatorAnimatesOnTheRunLoop) {
  // Losing the network shows the indicator on its first frame at once, before the run loop has had
  // a turn.
  postReachable(false);
  EXPECT_TRUE(shown(*ui().checkingIndicator));
  EXPECT_EQ(controller->checkingIndicatorImageName(), "installer progress  1");
  ASSERT_TRUE(runUntil(
      [&] { return controller->checkingIndicatorImageName() == "installer progress  4"; }));
  // Hidden, it stops turning.
  engine->installerChecks.clear();
  // With the network back the flow moves on and the indicator is hidden.
  postReachable(true);
  EXPECT_FALSE(shown(*ui().checkingIndicator));
  const auto frame = controller->checkingIndicatorImageName();
  // The run loop is given 0.15 seconds in which a running animation could move on. The name is
  // compared with the one read just after hiding, so the test does not depend on the frame at
  // which the indicator stopped.
  app().runFor(0.15);
  EXPECT_EQ(controller->checkingIndicatorImageName(), frame);
}

TEST_F(MainView, LicenseScreenEnablesContinueWhileTicked) {
  advanceToLicense();
  EXPECT_TRUE(shown(*ui().licenseScrollView));
  EXPECT_TRUE(shown(*ui().licenseAgreementCheckbox));
  EXPECT_FALSE(shown(*ui().infoScrollView));
  // The license screen takes the minimize button away, which the first screen shows.
  EXPECT_FALSE(shown(*ui().minimizeButton));
  EXPECT_FALSE(ui().licenseAgreementCheckbox->checked());
  EXPECT_FALSE(ui().continueButton->isEnabled());
  const std::string sentence = ui().licenseTextView->string();
  EXPECT_NE(sentence.find(NPLocalizedString("IDS_PRIVACY")), std::string::npos);
  const kit::Rect area = ui().licenseScrollView->frame();
  // The screen is stacked from the bottom up: the sentence starts 27 points above the continue
  // button, and its height is the measured height of the text at the area's own width.
  EXPECT_EQ(area.y(), ui().continueButton->frame().maxY() + 27);
  EXPECT_DOUBLE_EQ(area.height(), HeightCalculate::heightWithString(
                                      sentence, kit::Font::systemFontOfSize(12), area.width()));
  // The box's top edge 2 points below the sentence's.
  EXPECT_DOUBLE_EQ(ui().licenseAgreementCheckbox->frame().maxY(), area.maxY() - 2);

  // Three clicks in all: tick, untick, tick. The first two show that continue follows the box in
  // both directions, and the third leaves it enabled for the click that comes next.
  ui().licenseAgreementCheckbox->performClick();
  EXPECT_TRUE(ui().continueButton->isEnabled());
  EXPECT_TRUE(ui().licenseAgreementCheckbox->checked());
  ui().licenseAgreementCheckbox->performClick();
  EXPECT_FALSE(ui().continueButton->isEnabled());
  EXPECT_FALSE(ui().licenseAgreementCheckbox->checked());
  ui().licenseAgreementCheckbox->performClick();
  ui().continueButton->performClick();
  // The first application check was made on the way to the license, so one more brings the count
  // to 2.
  EXPECT_EQ(engine->appChecks.size(), 2u) << "continue runs the second check";
  EXPECT_FALSE(shown(*ui().licenseScrollView));
  EXPECT_TRUE(controller->flow().isObservingNetwork());
}

// The links' handlers and the API assistive technologies use, with the desktop's opener
// replaced by one that records.
class LicenseLinks : public MainView {
 protected:
  // The recorder is installed before the walk to the license, so no link can reach the real opener
  // at any point of the test.
  void SetUp() override {
    MainView::SetUp();
    // The lambda captures this and reads opens at the time of the call, so a test can switch from
    // success to failure midway. The address is recorded before the result is returned, so failed
    // openings are listed too.
    kit::Workspace::setURLOpener([this](const std::string& url) {
      opened.push_back(url);
      return opens;
    });
    advanceToLicense();
  }
  void TearDown() override {
    // The opener is set on the class, not on an object, and its lambda points to this fixture. It
    // has to be taken out before the fixture is destroyed, or a later test could call into a dead
    // object.
    kit::Workspace::setURLOpener(nullptr);
    MainView::TearDown();
  }
  std::string site() const { return legalPagesSite(); }
  std::vector<std::string> opened;
  bool opens = true;
};

TEST_F(LicenseLinks, HandlersOpenTheirPages) {
  const auto& links = controller->licenseLinks();
  // The indexes used below, 1 and 2 among them, are valid only if there are three links, so any
  // other count ends the test here.
  ASSERT_EQ(links.size(), 3u);
  const std::string text = ui().licenseTextView->string();
  for (const auto& link : links) {
    // Location and length are positions in the whole sentence, and cutting the text there must
    // give back exactly the link's name. Wording that changes in a translation must therefore move
    // the ranges with it.
    EXPECT_EQ(text.substr(link.location, link.length), link.name);
    EXPECT_EQ(ui().licenseTextView->textStorage().attributesAt(link.location).link, link.url);
  }
  EXPECT_EQ(links[1].url, site() + "/legal-privacy/privacy-policy/");

  EXPECT_FALSE(controller->textView(*ui().licenseTextView, "", 0)) << "no link: not handled";
  EXPECT_TRUE(controller->activateLicenseLink(2));
  controller->licenseAgreementDidClick();
  // The two ways to the same page differ in their last character: the link's address ends in a
  // slash, the one from licenseAgreementDidClick does not. The list has two entries, so the call
  // with an empty link opened nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{
                        site() + "/legal-privacy/end-user-license-agreement/",
                        site() + "/legal-privacy/end-user-license-agreement"}));
  opens = false;
  EXPECT_FALSE(controller->activateLicenseLink(0)) << "a link that did not open";
  // Three links have the indexes 0 to 2, so 3 lies just past the end and gives false.
  EXPECT_FALSE(controller->activateLicenseLink(3));
}

TEST_F(LicenseLinks, SelectingALinkColoursItAndKeepsTheSentencesLook) {
  // Reads the colour stored at the first character of link i. It looks into the text storage anew
  // on each call, so it shows the state after the latest selection.
  const auto colourOf = [&](std::size_t i) {
    const auto& link = controller->licenseLinks()[i];
    return ui().licenseTextView->textStorage().attributesAt(link.location).foregroundColor;
  };
  // The blue is 120 and 214 out of 255 in its green and blue components: 120 / 255 = 0.4705... and
  // 214 / 255 = 0.8392....
  const kit::Color red{1, 0, 0, 1}, blue{0.0, 0.47058823529411764, 0.8392156862745098, 1.0};
  // Before a selection the blue comes from the text view's attributes for links in general.
  // Selecting one clears that colour, because a shared one would leave no room for a single red
  // link.
  EXPECT_EQ(ui().licenseTextView->linkTextAttributes().foregroundColor, blue);
  controller->selectLicenseLink(1);
  // linksIndex is one more than the position of the selected link, so link 1 gives 2. The value 0
  // is kept for no link selected.
  EXPECT_EQ(controller->linksIndex(), 2);
  EXPECT_EQ(colourOf(0), blue);
  EXPECT_EQ(colourOf(1), red);
  EXPECT_EQ(colourOf(2), blue);
  EXPECT_FALSE(ui().licenseTextView->linkTextAttributes().foregroundColor)
      << "each link shows its own colour";
  // Position 0 is ordinary text, not a link. Recolouring the links must leave its font, colour and
  // alignment as they were.
  const auto look = ui().licenseTextView->textStorage().attributesAt(0);
  ASSERT_TRUE(look.font);
  EXPECT_EQ(look.font->pointSize(), 12);
  EXPECT_EQ(look.foregroundColor, (kit::Color{0, 0, 0, 0.87}));
  EXPECT_EQ(look.paragraphStyle->alignment, kit::TextAlignment::left);
  // An empty selection sets the index to 0 and turns the red link blue again.
  controller->selectLicenseLink(std::nullopt);
  EXPECT_EQ(controller->linksIndex(), 0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(colourOf(i), blue);
}

// Shown again, the license clears the box, keeps continue disabled, and the walk goes on from
// where it stood; the screen names what it installs above the sentence.
TEST_F(LicenseLinks, ShowingTheLicenseAgainClearsTheBox) {
  // The box is ticked and a link selected first, so that there is something to clear and something
  // to keep when the screen is shown again.
  ui().licenseAgreementCheckbox->performClick();
  controller->selectLicenseLink(0);
  controller->showLicenseScreen();
  EXPECT_FALSE(ui().licenseAgreementCheckbox->state());
  EXPECT_FALSE(ui().continueButton->isEnabled());
  // Link 0 was selected above, which is index 1, and showing the screen leaves it there.
  EXPECT_EQ(controller->linksIndex(), 1) << "not reset";
  const kit::Rect area = ui().licenseScrollView->frame();
  const kit::Rect box = ui().licenseAgreementCheckbox->frame();
  EXPECT_EQ(box.maxY(), area.maxY() - 2);
  EXPECT_TRUE(shown(*ui().productNameLabel));
  EXPECT_EQ(ui().productNameLabel->stringValue(), NPLocalizedString("IDS_INSTALLER_PRODUCT_NAME"));
  // The y axis points up, so a minY above another view's maxY means higher on the screen. From the
  // bottom the order is sentence, product name, mark.
  EXPECT_GT(ui().productNameLabel->frame().minY(), area.maxY());
  EXPECT_GT(ui().markView->frame().minY(), ui().productNameLabel->frame().maxY());
  // Hiding the screen also undoes the move of the mark, which stood above the product name while
  // the license was shown.
  controller->hideLicenseScreen();
  EXPECT_FALSE(shown(*ui().productNameLabel));
  EXPECT_EQ(ui().markView->frame(), NPIMainViewLayout::kMarkFrame) << "back in its place";
}

// The window's focus reports drive the walk while the view is on screen, observed once however
// often it appears.
TEST_F(LicenseLinks, FocusReportsWalkThroughTheLinks) {
  // SetUp already brought the view on screen. If this call added a second observer, one focus
  // change would be handled twice and the walk below would come out differently.
  controller->viewDidAppear();  // a second appearance without a disappearance
  std::vector<long> walk;
  for (int i = 0; i < 4; ++i) {
    window->keyDown(kit::Event::keyDown(kit::KeyCode::tab));
    walk.push_back(controller->linksIndex());
  }
  // Four presses of Tab pass the three links and then leave them: the index falls back to 0 and
  // the checkbox has the focus.
  EXPECT_EQ(walk, (std::vector<long>{1, 2, 3, 0}));
  EXPECT_EQ(window->firstResponder(), ui().licenseAgreementCheckbox.get());

  controller->viewDidDisappear();
  // While the view was on screen, giving the text view the focus took part in the walk. After the
  // disappearance the same report must change nothing.
  window->makeFirstResponder(ui().licenseTextView.get());
  EXPECT_EQ(controller->linksIndex(), 0) << "not observed while off screen";
  // Space acts on the selected link, and with the index at 0 there is none, so no page may open.
  controller->keyUp(kit::Event::keyUp(kit::KeyCode::space));
  EXPECT_TRUE(opened.empty()) << "space with no link selected";
}

// Assistive technology follows the same walk: the selected link is the focused element, and
// only it.
TEST_F(LicenseLinks, TabWalkIsReadAsTheFocusedLink) {
  // Collects the labels of all focused elements, from the window down. It returns a list, not the
  // first match, so that two elements focused at the same time would show up. The std::function
  // gives the lambda a name by which it can call itself.
  auto focused = [&] {
    std::vector<std::string> out;
    std::function<void(const std::vector<kit::Accessible*>&)> visit = [&](const auto& elements) {
      for (kit::Accessible* a : elements) {
        if (a->isAccessibilityFocused()) out.push_back(a->accessibilityLabel());
        visit(kit::accessibilityChildren(*a));
      }
    };
    visit(kit::accessibilityChildren(*window));
    return out;
  };
  std::vector<std::vector<std::string>> walk;
  for (int i = 0; i < 4; ++i) {
    window->keyDown(kit::Event::keyDown(kit::KeyCode::tab));
    walk.push_back(focused());
  }
  const std::string sentence = ui().licenseTextView->string();
  // The inner lists hold one label each, which shows that a single element is focused at a time.
  // The fourth is the sentence, the label of the checkbox to which the focus returns.
  EXPECT_EQ(walk, (std::vector<std::vector<std::string>>{{NPLocalizedString("IDS_TERMS")},
                                                         {NPLocalizedString("IDS_PRIVACY")},
                                                         {NPLocalizedString("IDS_EULA")},
                                                         {sentence}}));
  // Each link element opens its page, as the click does.
  const auto links = ui().licenseTextView->accessibilityLinks();
  ASSERT_EQ(links.size(), 3u);
  EXPECT_TRUE(links[1]->accessibilityPerformAction(kit::AccessibilityAction::press));
  ASSERT_EQ(opened.size(), 1u);
  // A link element carries its address as its help text, so what was opened can be compared with
  // what assistive technology announces.
  EXPECT_EQ(opened[0], links[1]->accessibilityHelp());
}

// The row of the two buttons after a layout pass: centred, cancel on the left, 24 apart.
TEST_F(MainView, ButtonRowIsCentred) {
  // Frames are read only after this pass, because the row is positioned by layout and not when the
  // buttons are made.
  window->layoutIfNeeded();
  const kit::Rect cancel = ui().cancelButton->frame(), cont = ui().continueButton->frame();
  EXPECT_EQ(cancel.width(), 130);
  EXPECT_EQ(cont.width(), 130);
  // The row is 130 + 24 + 130 = 284 points wide. In 600 points that leaves 158 on each side, so
  // continue starts at 158 + 130 + 24 = 312.
  EXPECT_EQ(cancel.x(), (600 - 284) / 2.0);
  EXPECT_EQ(cont.x(), cancel.maxX() + 24);
  EXPECT_EQ(cont.y(), cancel.y());
}

TEST_F(MainView, NoticeReplacesTheNormalContent) {
  controller->flow().displayOSWarningView();
  EXPECT_FALSE(shown(*ui().normalView));
  // The notice is attached to the controller's root view and not to normalView, which is hidden at
  // this point and would hide the notice with it.
  ASSERT_EQ(ui().OSSupoortWarningView->superview(), controller->view().get());
  EXPECT_EQ(ui().OSSupoortWarningView->frame(), controller->view()->bounds());
  // The notice lies over the window controls: a press there reaches the notice, not close.
  const kit::Point close = ui().closeButton->convertPointToView(
      {ui().closeButton->bounds().midX(), ui().closeButton->bounds().midY()}, nullptr);
  // The centre of the close button is converted to window coordinates (a null target view) and
  // then hit-tested from the content view down, the way a real press finds its view.
  EXPECT_EQ(window->contentView()->hitTest(close), ui().OSSupoortWarningView.get());
  savePicture("installer-notice");
  ui().OSSupoortOKButton->performClick();
  // Termination is counted here and does not end the process, so the test can go on with the same
  // window.
  EXPECT_EQ(terminations, 1);

  // A failed application check takes the notice away again.
  postReachable(true);
  engine->finishInstallerCheck(nullptr, nullptr);
  engine->finishAppCheck({}, foundation::Error::make("NPUpdateHelperErrorDomain", 2));
  EXPECT_TRUE(shown(*ui().normalView));
  // The notice is taken out of the view tree, not just hidden, so that it no longer covers the
  // window controls.
  EXPECT_EQ(ui().OSSupoortWarningView->superview(), nullptr);
}

// What assistive technology reads of each screen: every element with its role and its name, in
// the window's tree order, from the same localized texts the screen shows.
TEST_F(MainView, EveryScreenReadsAsNamedControls) {
  using R = kit::AccessibilityRole;
  using Entry = std::pair<R, std::string>;
  auto tree = [&] {
    std::vector<Entry> out;
    std::function<void(const std::vector<kit::Accessible*>&)> add = [&](const auto& elements) {
      for (kit::Accessible* a : elements) {
        out.push_back({a->accessibilityRole(), a->accessibilityLabel()});
        add(kit::accessibilityChildren(*a));
      }
    };
    add(kit::accessibilityChildren(*window));
    return out;
  };
  const Entry minimize{R::button, NPLocalizedString("IDS_INSTALLER_MINIMIZE")};
  const Entry close{R::button, NPLocalizedString("IDS_INSTALLER_CLOSE")};

  EXPECT_EQ(
      tree(),
      (std::vector<Entry>{
          {R::staticText, NPLocalizedString("IDS_INSTALLER_CHECK_INTERNET")}, minimize, close}));

  postReachable(false);
  EXPECT_EQ(tree(),
            (std::vector<Entry>{{R::staticText, NPLocalizedString("IDS_INSTALLER_ERROR_CONNECT")},
                                {R::busyIndicator, NPLocalizedString("IDS_INSTALLER_WAITING")},
                                minimize,
                                close}));

  advanceToLicense();
  const std::string sentence = ui().licenseTextView->string();
  const auto license = tree();
  EXPECT_NE(std::find(license.begin(), license.end(), Entry{R::checkBox, sentence}), license.end());
  EXPECT_NE(std::find(license.begin(), license.end(), Entry{R::staticText, sentence}),
            license.end());
  for (const char* key : {"IDS_INSTALLER_CANCEL", "IDS_INSTALLER_CONTINUE"})
    EXPECT_NE(std::find(license.begin(), license.end(), Entry{R::button, NPLocalizedString(key)}),
              license.end())
        << key;
  EXPECT_EQ(std::find(license.begin(), license.end(), minimize), license.end());
  EXPECT_EQ(ui().licenseAgreementCheckbox->isAccessibilityChecked(), false);
  EXPECT_FALSE(ui().continueButton->isAccessibilityEnabled());
  EXPECT_TRUE(
      ui().licenseAgreementCheckbox->accessibilityPerformAction(kit::AccessibilityAction::toggle));
  EXPECT_EQ(ui().licenseAgreementCheckbox->isAccessibilityChecked(), true);
  EXPECT_TRUE(ui().continueButton->isAccessibilityEnabled());

  ui().continueButton->performClick();
  engine->finishAppCheck({}, nullptr);
  ui().progressIndicator->setHidden(false);
  ui().progressIndicator->setDoubleValue(0.42);
  const auto progress = tree();
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      Entry{R::progressIndicator, NPLocalizedString("IDS_INSTALLER_PROGRESS")}),
            progress.end());
  EXPECT_EQ(ui().progressIndicator->accessibilityRangeValue()->value, 42);

  controller->flow().displayOSWarningView();
  const auto notice = tree();
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(notice.front(), (Entry{R::group, NPLocalizedString("IDS_INSTALLER_CORVANE_SUPPORT")}));
  EXPECT_NE(ui().OSSupoortWarningView->accessibilityHelp().find(
                foundation::ProcessInfo::operatingSystemName()),
            std::string::npos);
  EXPECT_NE(std::find(notice.begin(), notice.end(), Entry{R::button, NPLocalizedString("IDS_OK")}),
            notice.end());
}

class ExitQuestion : public MainView {
 protected:
  // Finds a button of the open card by its translated title. It gives null both when no card is
  // open and when the card has no such button, so callers wait for the popup first.
  kit::Button* answer(const std::string& key) {
    auto popup = window->popupView();
    return popup ? findButton(*popup, NPLocalizedString(key)) : nullptr;
  }
};

TEST_F(ExitQuestion, ResumeClosesTheCardAndChangesNothing) {
  ui().closeButton->performClick();
  // The card opens on a later turn of the run loop and not within the click, so the test has to
  // wait for it.
  ASSERT_TRUE(runUntil([&] { return window->popupView() != nullptr; }));
  EXPECT_TRUE(controller->flow().isAlertOpen());
  EXPECT_EQ(window->popupView()->frame().width(), 400);
  auto picture = window->childWindows().front()->renderToImage();
  picture->writePNG(testsupport::resultsDir() + "/installer-exit-question.png");
  // Both answers must be on the card, though only resume is pressed here.
  ASSERT_TRUE(answer("IDS_CANCEL"));
  kit::Button* resume = answer("IDS_INSTALLER_RESUME");
  ASSERT_TRUE(resume);
  resume->performClick();
  // From here on the resume pointer is not used again, since the card that holds its button has
  // been closed.
  EXPECT_EQ(window->popupView(), nullptr);
  EXPECT_FALSE(controller->flow().isAlertOpen());
  EXPECT_EQ(terminations, 0);
  EXPECT_EQ(ui().infoTextView->string(), NPLocalizedString("IDS_INSTALLER_CHECK_INTERNET"));
}

TEST_F(ExitQuestion, QuitEndsTheApplication) {
  advanceToLicense();
  ui().cancelButton->performClick();
  ASSERT_TRUE(runUntil([&] { return window->popupView() != nullptr; }));
  // On this card the button titled with IDS_CANCEL is the one that quits. It cancels the
  // installation, not the question.
  answer("IDS_CANCEL")->performClick();
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(window->popupView(), nullptr);
}

TEST_F(MainView, RecordsEachScreenOnce) {
  const std::string folder = testsupport::makeTempDir("screens");
  controller->recordScreensInto(folder);
  // The recorder needs a turn of the run loop to take its picture, so each change of screen is
  // followed by a short run.
  app().runFor(0.05);
  postReachable(true);
  app().runFor(0.05);
  controller->flow().updateIndicator();  // frames and progress are not new screens
  controller->setProgressValue(0.5);
  app().runFor(0.05);
  // The numbers count pictures in the order they were taken, and the rest of the name tells the
  // screen.
  EXPECT_EQ(pictures(folder), (std::vector<std::string>{"01-checking-your-internet-connection.png",
                                                        "02-checking-for-updates.png"}));
  // The screens a good run never passes are pictured beside them from the start.
  EXPECT_EQ(pictures(folder, "sample-"),
            (std::vector<std::string>{"sample-connection-error.png", "sample-download-failed.png",
                                      "sample-exit-or-not.png", "sample-system-notice.png"}));
}

// The samples run a made-up failed download through the real flow: none of it may reach what
// the installer stores (the update date would be handed to the application as a real run's).
TEST_F(MainView, PicturesLeaveTheSettingsFileAsItWas) {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(NPInstallerUpdateDateKey);
  defaults->setObject("PicturesProbe", foundation::Value(std::string("kept")));
  ASSERT_TRUE(defaults->synchronize());
  const std::string before = testsupport::readFile(defaults->path());
  ASSERT_NE(before.find("PicturesProbe"), std::string::npos);

  const std::string folder = testsupport::makeTempDir("screens");
  controller->recordScreensInto(folder);
  app().runFor(0.05);
  EXPECT_EQ(pictures(folder, "sample-").size(), 4u);
  defaults->synchronize();
  EXPECT_EQ(testsupport::readFile(defaults->path()), before);
  EXPECT_FALSE(defaults->objectForKey(NPInstallerUpdateDateKey));
  defaults->removeObjectForKey("PicturesProbe");
}

// The downloading screen is pictured once its bar shows progress; an open card is pictured
// over its mask, and the screen beneath it again once it has gone.
TEST_F(MainView, RecordsProgressOnceItShowsAndTheCardOverItsMask) {
  const std::string folder = testsupport::makeTempDir("screens");
  controller->recordScreensInto(folder);
  app().runFor(0.05);
  advanceToLicense();
  app().runFor(0.05);
  ui().licenseAgreementCheckbox->performClick();
  app().runFor(0.05);
  ui().continueButton->performClick();
  app().runFor(0.05);
  engine->finishAppCheck(oneSection());
  engine->reportUpdateRun(0, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
  app().runFor(0.05);
  EXPECT_EQ(pictures(folder).size(), 4u) << "an empty bar is no picture yet";
  engine->reportUpdateRun(0.3f, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
  app().runFor(0.05);
  engine->reportUpdateRun(0.6f, NPLocalizedString("IDS_INSTALLER_DOWNLOADING"));
  app().runFor(0.05);
  ui().closeButton->performClick();
  ASSERT_TRUE(runUntil([&] { return window->popupView() != nullptr; }));
  // Pictured once it has faded in.
  ASSERT_TRUE(runUntil([&] { return !window->isPopupFading(); }));
  app().runFor(0.05);
  findButton(*window->popupView(), NPLocalizedString("IDS_INSTALLER_RESUME"))->performClick();
  app().runFor(0.05);
  EXPECT_EQ(
      pictures(folder),
      (std::vector<std::string>{"01-checking-your-internet-connection.png", "02-license.png",
                                "03-license-accepted.png", "04-checking-for-updates.png",
                                "05-downloading.png", "06-exit-or-not.png", "07-downloading.png"}));
  // The bar in the picture is filled.
  auto image = kit::Image::imageWithContentsOfFile(folder + "/05-downloading.png");
  ASSERT_TRUE(image);
  const kit::Rect bar =
      ui().progressIndicator->convertRectToView(ui().progressIndicator->bounds(), nullptr);
  EXPECT_NE(image->colorAt({bar.x() + 5, bar.midY()}),
            image->colorAt({bar.maxX() - 5, bar.midY()}));
  // The card's picture shows the mask's dimming beside the card.
  auto card = kit::Image::imageWithContentsOfFile(folder + "/06-exit-or-not.png");
  ASSERT_TRUE(card);
  const auto beside = card->colorAt({20, 200});
  ASSERT_TRUE(beside);
  EXPECT_NEAR(beside->red, 0.85, 0.02);
}

}  // namespace
}  // namespace installertest
