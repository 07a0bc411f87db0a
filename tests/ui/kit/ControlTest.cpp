// Controls: push buttons, text views with links, scroll views, and the main menu's keys.
#include <filesystem>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/ImageView.h"
#include "Platform/Kit/Menu.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/TextView.h"
#include "Platform/Kit/Workspace.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Event;
using kit::Rect;

// Synthetic events are sent to a 400 by 300 window, directly or through the application, and the
// tests check the actions, focus, cursor and scroll positions that follow. The fixture swaps the
// workspace's URL opener for a lambda that appends to a vector, so an opened link can be counted
// instead of reaching a browser. That lambda points at the fixture, so TearDown has to replace it
// before the fixture goes. LinkTest adds a text view with one link on top of the same set-up.
class ControlTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(0, 0, 400, 300));
    // Answering true reports the URL as opened; WebAddressesMustBeAbsolute expects openURL to pass
    // that on for the address it accepts.
    kit::Workspace::setURLOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // The lambda from SetUp captured this. Left in place, a later openURL would append to the
    // vector of a destroyed fixture.
    kit::Workspace::setURLOpener({});
    KitTest::TearDown();
  }

  // Press and release are separate points, so a test can let go somewhere else. No drag is sent in
  // between, so the release point alone must tell the control that the pointer has left.
  void click(kit::Point down, kit::Point up) {
    window->sendEvent(Event::mouseDown(down));
    window->sendEvent(Event::mouseUp(up));
  }

  std::shared_ptr<KeyWindow> window;
  std::vector<std::string> opened;
};

TEST_F(ControlTest, ButtonsActOnlyOnAReleaseOverThem) {
  auto button = addView<kit::Button>(*window->contentView(), Rect(10, 10, 100, 30));
  int actions = 0;
  button->setAction([&](kit::Control& sender) {
    EXPECT_EQ(&sender, button.get());
    ++actions;
  });
  // The button covers x 10 to 110 and y 10 to 40, so (20, 20) is on it and (200, 200) is off it.
  // The highlight follows the pointer while the press lasts.
  window->sendEvent(Event::mouseDown({20, 20}));
  EXPECT_TRUE(button->isHighlighted());
  window->sendEvent(Event::mouseDragged({200, 200}));
  EXPECT_FALSE(button->isHighlighted());
  window->sendEvent(Event::mouseUp({200, 200}));
  EXPECT_EQ(actions, 0);
  click({20, 20}, {25, 25});
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(window->firstResponder(), window.get());  // a press does not take the focus

  button->setEnabled(false);
  // The same click that raised the count before must now leave it at 1.
  click({20, 20}, {25, 25});
  window->makeFirstResponder(button.get());
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(window->firstResponder(), window.get());  // disabled buttons refuse the focus
}

TEST_F(ControlTest, TheSpaceBarClicksTheFocusedButtonAndTogglesFlip) {
  auto button = addView<kit::Button>(*window->contentView(), Rect(10, 10, 100, 30));
  button->setButtonType(kit::ButtonType::toggle);
  int actions = 0;
  button->setAction([&](kit::Control&) { ++actions; });
  // Tab moves the focus from the window to the button, the one view added here. The assertion
  // stops the test if that fails, since the space key is delivered by focus.
  window->sendEvent(Event::keyDown(kit::KeyCode::tab));
  ASSERT_EQ(window->firstResponder(), button.get());
  window->sendEvent(Event::keyDown(kit::KeyCode::space));
  EXPECT_EQ(actions, 1);
  // The toggle type makes a click flip the state as well as run the action, so one key press gives
  // both.
  EXPECT_TRUE(button->state());
}

// Puts one line of text with a link into the window and works out a point over that link from font
// metrics, so the tests don't depend on the exact glyph widths of the font in use.
class LinkTest : public ControlTest {
 protected:
  void SetUp() override {
    // Comes first because it creates the window that the text view is added to.
    ControlTest::SetUp();
    text = addView<kit::TextView>(*window->contentView(), Rect(10, 200, 380, 40));
    kit::AttributedString s("Read the Terms now.");
    kit::TextAttributes link;
    link.link = "https://example.org/terms";
    // The range is start and length: "Read the " is 9 characters long, so "Terms" takes indexes 9
    // to 13.
    s.addAttributes(link, {9, 5});
    text->textStorage().setAttributedString(s);
  }
  // A point over the word "Terms": the text starts at the top left, after the padding.
  kit::Point overLink() {
    // Has to equal the font the text view uses by itself, since SetUp sets none; with another size
    // the computed point would drift off the word.
    const auto font = kit::Font::systemFontOfSize(12);
    // The view's left edge at 10, the padding of 5, the text before the link and then two letters
    // of it, which lands well inside the word.
    const double x = 10 + 5 + font->widthOfString("Read the ") + font->widthOfString("Te");
    // With y growing upwards, the view's top edge is at 200 + 40 = 240, and half a line below it
    // is the middle of the first line.
    return {x, 240 - font->defaultLineHeight() / 2};
  }
  std::shared_ptr<kit::TextView> text;
};

TEST_F(LinkTest, ClicksOnLinksGoToTheHandlerFirst) {
  std::vector<std::pair<std::string, std::size_t>> clicked;
  text->setLinkClickHandler([&](kit::TextView&, const std::string& link, std::size_t index) {
    clicked.emplace_back(link, index);
    // Returning true marks the click as handled, so the URL opener is not asked and opened stays
    // empty.
    return true;
  });
  click(overLink(), overLink());
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].first, "https://example.org/terms");
  // The index is a character position in the text and must fall within the link's range, 9 to 13.
  EXPECT_GE(clicked[0].second, 9u);
  EXPECT_LT(clicked[0].second, 14u);
  EXPECT_TRUE(opened.empty());
  // Unlike a push button, a text view takes the focus when pressed.
  EXPECT_EQ(window->firstResponder(), text.get());
}

TEST_F(LinkTest, UnhandledLinksOpenAndMissesOpenNothing) {
  // Returning false passes the link on to the workspace, whose opener records it.
  text->setLinkClickHandler([](kit::TextView&, const std::string&, std::size_t) { return false; });
  click(overLink(), overLink());
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/terms"});
  click({15, 230}, {15, 230});    // "Read"
  click(overLink(), {380, 100});  // released away from the link
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LinkTest, LinksShowThePointingHand) {
  // Three points, three cursors: over the link, over plain text in the same view, and at y 50,
  // below the text view's bottom edge at 200.
  window->sendEvent(Event::mouseMoved(overLink()));
  EXPECT_EQ(window->currentCursor(), kit::Cursor::pointingHand);
  window->sendEvent(Event::mouseMoved({15, 230}));
  EXPECT_EQ(window->currentCursor(), kit::Cursor::iBeam);
  window->sendEvent(Event::mouseMoved({200, 50}));
  EXPECT_EQ(window->currentCursor(), kit::Cursor::arrow);
}

TEST_F(ControlTest, ScrollViewsShowTheTopOfTheirTextAndScrollWithinIt) {
  auto scroll = addView<kit::ScrollView>(*window->contentView(), Rect(10, 10, 200, 60));
  auto text = std::make_shared<kit::TextView>();
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "Line " + std::to_string(i) + "\n";
  text->setString(longText);
  // Becoming the document view gives the text the scroll view's width of 200 and a height that
  // follows its 20 lines.
  scroll->setDocumentView(text);
  EXPECT_EQ(text->frame().width(), 200);
  // Without text taller than the 60 point view there would be nothing to scroll.
  ASSERT_GT(text->frame().height(), 60);
  const double top = text->frame().height();
  // In bottom-up coordinates the first line has the greatest y, so showing the start of the text
  // means that the visible part ends at the document's full height.
  EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().maxY(), top);

  window->sendEvent(Event::scrollWheel({50, 30}, 0, -2));  // towards the end
  // A delta of -2 moves the visible part down by 32 points, 16 for each unit.
  EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().maxY(), top - 32);
  window->sendEvent(Event::scrollWheel({50, 30}, 0, 100));  // far past the beginning
  // The large delta is held at the document's edge instead of leaving empty space above the first
  // line.
  EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().maxY(), top);

  text->setString("short");  // shorter than the view: fills it, text at the top
  EXPECT_EQ(text->frame().height(), 60);
  EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 0, 200, 60));
}

TEST_F(ControlTest, MenuKeyEquivalentsRunBeforeTheFirstResponderSeesTheKey) {
  auto menu = std::make_shared<kit::Menu>();
  auto appItem = std::make_shared<kit::MenuItem>("Corvane");
  auto sub = std::make_shared<kit::Menu>("Corvane");
  int quits = 0;
  // No modifier mask is set, so the command key is needed by default: the first q below quits and
  // the plain one does not.
  sub->addItem(std::make_shared<kit::MenuItem>(
      "Quit", [&](kit::MenuItem&) { ++quits; }, "q"));
  appItem->setSubmenu(sub);
  menu->addItem(appItem);
  app().setMainMenu(menu);
  auto view = addView<RecordingView>(*window->contentView(), Rect(0, 0, 10, 10));
  // Must be set before makeFirstResponder, because RecordingView refuses the focus by default.
  view->focusable = true;
  window->makeFirstResponder(view.get());

  app().sendEvent(Event::keyDown(kit::KeyCode::q, kit::ModifierFlag::command), window.get());
  app().sendEvent(Event::keyDown(kit::KeyCode::q), window.get());
  EXPECT_EQ(quits, 1);
  // One entry shows that the menu used up the first key press. The number is the key code of q, as
  // RecordingView logs it.
  EXPECT_EQ(view->log, std::vector<std::string>{"keyDown 12"});
  // The application is shared by the tests, and the menu's action refers to the local quits, so
  // the menu must not outlive this test.
  app().setMainMenu(nullptr);
}

TEST_F(ControlTest, LabelsSizeToTheirText) {
  auto label = kit::TextField::labelWithString("Checking for updates");
  const auto font = kit::Font::systemFontOfSize(13);
  // The label is 4 points wider than its text, measured in size 13, the size it must have by
  // default since none is set.
  EXPECT_NEAR(label->frame().width(), font->widthOfString("Checking for updates") + 4, 0.5);
  EXPECT_NEAR(label->frame().height(), font->defaultLineHeight(), 1.0);
  EXPECT_FALSE(label->acceptsFirstResponder());
}

TEST_F(ControlTest, WebAddressesMustBeAbsolute) {
  EXPECT_FALSE(kit::Workspace::openURL("not a web address"));
  EXPECT_FALSE(kit::Workspace::openURL("/legal-privacy/terms"));
  EXPECT_TRUE(kit::Workspace::openURL("https://example.org/legal-privacy/terms"));
  // The two refused strings, one of them a path without a scheme, must not have reached the opener
  // at all.
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/legal-privacy/terms"});
}

TEST_F(ControlTest, NamedImagesComeFromTheBundlesResources) {
  const std::string bundle = testsupport::makeTempDir("images") + "/Sample.app";
  std::filesystem::create_directories(bundle + "/Contents/Resources");
  // Not shown: the window serves to draw a plain red 40 by 20 PNG, which becomes the bundle's
  // resource.
  auto swatch = makeWindow(Rect(0, 0, 40, 20), false);
  swatch->setBackgroundColor(kit::Color::redColor());
  ASSERT_TRUE(swatch->displayToPNG(bundle + "/Contents/Resources/installer progress  1.png"));
  // The lookup below goes by the main bundle, so the file and this path have to be in place first.
  // Names are given without the .png extension.
  foundation::Bundle::setMainBundlePath(bundle);

  auto image = kit::Image::imageNamed("installer progress  1");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->name(), "installer progress  1");
  EXPECT_EQ(image->size(), (kit::Size{40, 20}));
  // A second lookup gives the same object, not another copy read from the file.
  EXPECT_EQ(kit::Image::imageNamed("installer progress  1"), image);
  EXPECT_EQ(kit::Image::imageNamed("installer progress  2"), nullptr);
  EXPECT_EQ(image->colorAt({39, 19}), kit::Color::redColor());
  // Valid x runs from 0 up to but not including 40, so the right edge has no colour.
  EXPECT_EQ(image->colorAt({40, 0}), std::nullopt);

  struct Case {
    kit::ImageScaling scaling;
    Rect viewFrame;
    Rect expected;
  };
  // The image is 40 by 20 and is centred in the view. Scaling down only leaves it alone in a 100
  // by 100 view, at x (100 - 40) / 2 = 30 and y 40; in a 20 by 20 view it is halved to 20 by 10,
  // at y 5. Scaling up multiplies by 2.5 to 100 by 50. Without scaling it overhangs the small view
  // by 10 on both sides, hence x -10.
  const Case cases[] = {
      {kit::ImageScaling::proportionallyDown, Rect(0, 0, 100, 100), Rect(30, 40, 40, 20)},
      {kit::ImageScaling::proportionallyDown, Rect(0, 0, 20, 20), Rect(0, 5, 20, 10)},
      {kit::ImageScaling::proportionallyUpOrDown, Rect(0, 0, 100, 100), Rect(0, 25, 100, 50)},
      {kit::ImageScaling::axesIndependently, Rect(0, 0, 100, 100), Rect(0, 0, 100, 100)},
      {kit::ImageScaling::none, Rect(0, 0, 20, 20), Rect(-10, 0, 40, 20)},
  };
  for (const Case& c : cases) {
    kit::ImageView view(c.viewFrame);
    view.setImage(image);
    view.setImageScaling(c.scaling);
    EXPECT_EQ(view.imageRect(), c.expected) << int(c.scaling);
  }
}

}  // namespace
}  // namespace kittest
