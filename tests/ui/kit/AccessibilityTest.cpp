// The accessible tree Kit offers the platform's service: which views are elements and where,
// what they answer, and what their actions do. Offscreen, through Kit's own tree API (the
// service's side runs in tests/ui/accessibility).
#include "Platform/Kit/Accessibility.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/ImageView.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/TextView.h"
#include "Platform/Kit/Workspace.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::AccessibilityAction;
using kit::AccessibilityRole;
using kit::Accessible;
using kit::Rect;

// Tests here build small view trees in the fixture's window, ask Kit which elements a client would
// see, then change a role, label, visibility or modal state and ask again. Lists of elements are
// compared by label and in order through the helper below, so a test needs distinct labels to tell
// its elements apart. Actions are performed directly on the elements and their effect is checked
// right after the call, without turning the event loop. The lists hold plain pointers, which do
// not keep an element alive.
std::vector<std::string> labels(const std::vector<Accessible*>& elements) {
  std::vector<std::string> out;
  for (Accessible* a : elements) out.push_back(a->accessibilityLabel());
  return out;
}

class AccessibilityTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(0, 0, 400, 300));
  }
  std::shared_ptr<KeyWindow> window;
};

TEST_F(AccessibilityTest, PlainViewsStepAsideAndHiddenOnesLeaveTheTree) {
  auto& content = *window->contentView();
  auto group = addView<kit::View>(content, Rect(0, 0, 400, 300));  // no role: not an element
  auto title = addView<kit::TextField>(*group, Rect(10, 250, 200, 20));
  title->setStringValue("Welcome");
  auto ok = addView<kit::Button>(*group, Rect(10, 10, 100, 30));
  ok->setTitle("OK");
  auto hidden = addView<kit::Button>(*group, Rect(120, 10, 100, 30));
  hidden->setTitle("Hidden");
  hidden->setHidden(true);
  auto mark = addView<kit::ImageView>(content, Rect(300, 200, 64, 64));  // unnamed: decoration

  auto top = kit::accessibilityChildren(*window);
  // Five views were added but two are listed: the group has no role, one button is hidden and the
  // image has no label. The elements inside the group move up to the window's level instead of
  // being lost with it.
  EXPECT_EQ(labels(top), (std::vector<std::string>{"Welcome", "OK"}));
  EXPECT_EQ(kit::accessibilityParent(*ok), nullptr);  // the window is its parent

  // A named group holds its elements; they report it as their parent.
  group->setAccessibilityRole(AccessibilityRole::group);
  group->setAccessibilityLabel("Notice");
  mark->setAccessibilityLabel("Product mark");
  top = kit::accessibilityChildren(*window);
  EXPECT_EQ(labels(top), (std::vector<std::string>{"Notice", "Product mark"}));
  EXPECT_EQ(labels(kit::accessibilityChildren(*group)),
            (std::vector<std::string>{"Welcome", "OK"}));
  EXPECT_EQ(kit::accessibilityParent(*ok), group.get());
  EXPECT_EQ(mark->accessibilityRole(), AccessibilityRole::image);

  // Hiding the group takes "Welcome" and "OK" out too, though neither is hidden itself. The image
  // is a child of the content view, not of the group, so it stays.
  group->setHidden(true);
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)),
            (std::vector<std::string>{"Product mark"}));
}

TEST_F(AccessibilityTest, AnElementLaidOverOthersWholeHidesThem) {
  auto& content = *window->contentView();
  auto close = addView<kit::Button>(content, Rect(370, 270, 20, 20));
  close->setAccessibilityLabel("Close");
  // The notice fills the 400 by 300 content view and is added after the close button, whose 20 by
  // 20 frame at (370, 270) therefore lies entirely beneath it.
  auto notice = addView<kit::View>(content, content.bounds());
  auto ok = addView<kit::Button>(*notice, Rect(150, 20, 100, 30));
  ok->setTitle("OK");
  // A plain container over it hides nothing: it is no element.
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)), (std::vector<std::string>{"Close", "OK"}));
  notice->setAccessibilityRole(AccessibilityRole::group);
  notice->setAccessibilityLabel("Not supported");
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)),
            (std::vector<std::string>{"Not supported"}));
  // The test still holds the notice, so the view itself lives on; being out of the window's view
  // tree is enough to uncover "Close".
  notice->removeFromSuperview();
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)), (std::vector<std::string>{"Close"}));
}

TEST_F(AccessibilityTest, ButtonsAnswerAsButtonsOrCheckboxesAndActAsAClick) {
  auto& content = *window->contentView();
  int clicks = 0;
  auto push = addView<kit::Button>(content, Rect(10, 10, 100, 30));
  push->setTitle("Continue");
  push->setAction([&](kit::Control&) { ++clicks; });
  auto box = addView<kit::Button>(content, Rect(10, 60, 16, 16));
  box->setButtonType(kit::ButtonType::switchButton);
  box->setImagePosition(kit::ImagePosition::imageOnly);
  box->setAccessibilityLabel("I agree");

  // An empty optional means the button has no checked state at all, which differs from false, an
  // unticked checkbox.
  struct Row {
    kit::Button* button;
    AccessibilityRole role;
    std::string label;
    std::optional<bool> checked;
    AccessibilityAction action;
  };
  for (const Row& row : {Row{push.get(), AccessibilityRole::button, "Continue", std::nullopt,
                             AccessibilityAction::press},
                         Row{box.get(), AccessibilityRole::checkBox, "I agree", false,
                             AccessibilityAction::toggle}}) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.button->accessibilityRole(), row.role);
    EXPECT_EQ(row.button->accessibilityLabel(), row.label);
    EXPECT_EQ(row.button->isAccessibilityChecked(), row.checked);
    EXPECT_EQ(row.button->accessibilityActions(),
              (std::vector<AccessibilityAction>{row.action, AccessibilityAction::setFocus}));
    // The action comes last in each round because it changes what was just checked: toggling the
    // box would turn its expected false into true.
    EXPECT_TRUE(row.button->accessibilityPerformAction(row.action));
  }
  // Both buttons were acted on, but only the push button has a click handler, so the count is 1
  // and the box shows its effect by being ticked.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(box->isAccessibilityChecked(), true);

  // Disabled or hidden, a button does nothing and says so.
  push->setEnabled(false);
  EXPECT_FALSE(push->isAccessibilityEnabled());
  EXPECT_FALSE(push->accessibilityPerformAction(AccessibilityAction::press));
  // Enabled again before it is hidden, so that the next refusal can come only from the hiding.
  push->setEnabled(true);
  push->setHidden(true);
  EXPECT_FALSE(push->accessibilityPerformAction(AccessibilityAction::press));
  EXPECT_EQ(clicks, 1);

  // Focus asked for through the service is the window's first responder.
  EXPECT_TRUE(box->accessibilityPerformAction(AccessibilityAction::setFocus));
  EXPECT_EQ(window->firstResponder(), box.get());
  EXPECT_TRUE(box->isAccessibilityFocused());
}

TEST_F(AccessibilityTest, LinksOfATextAreElementsThatOpenAsAClickDoes) {
  std::vector<std::string> opened;
  // The opener is set for the whole workspace, not for this text view, and its lambda refers to
  // the local list. It has to be cleared before the test returns, or it would outlive that list.
  kit::Workspace::setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  auto text = addView<kit::TextView>(*window->contentView(), Rect(10, 100, 380, 60));
  text->setSelectable(false);
  const std::string sentence = "I agree to the Terms and the Privacy Policy.";
  kit::AttributedString value(sentence, kit::TextAttributes());
  kit::TextAttributes terms, privacy;
  terms.link = "https://example.org/terms/";
  privacy.link = "https://example.org/privacy/";
  // Ranges are a start and a length: "Terms" is {15, 5} and "Privacy Policy" is {29, 14}, which
  // ends at 43 and leaves the full stop out of the link. Changing the sentence's linked words
  // means changing these lengths too.
  value.addAttributes(terms, {sentence.find("Terms"), 5});
  value.addAttributes(privacy, {sentence.find("Privacy Policy"), 14});
  text->textStorage().setAttributedString(value);

  EXPECT_EQ(text->accessibilityRole(), AccessibilityRole::staticText);
  EXPECT_EQ(text->accessibilityLabel(), sentence);
  auto links = kit::accessibilityChildren(*text);
  ASSERT_EQ(labels(links), (std::vector<std::string>{"Terms", "Privacy Policy"}));
  for (Accessible* link : links) {
    EXPECT_EQ(link->accessibilityRole(), AccessibilityRole::link);
    EXPECT_EQ(kit::accessibilityParent(*link), text.get());
    // Each lies inside the text view, where its words are drawn.
    const Rect frame = link->accessibilityFrameInWindow();
    EXPECT_FALSE(frame.isEmpty());
    // Converting to a null view gives window coordinates, the same space as the link's frame;
    // comparing with the unconverted bounds would mix two origins.
    EXPECT_TRUE(text->convertRectToView(text->bounds(), nullptr).contains(frame))
        << kit::toString(frame);
  }
  // Comparing x alone relies on both links standing on one line. If a narrower view or a larger
  // font wrapped the sentence, the second link could start further left.
  EXPECT_LT(links[0]->accessibilityFrameInWindow().x(), links[1]->accessibilityFrameInWindow().x());

  EXPECT_TRUE(links[1]->accessibilityPerformAction(AccessibilityAction::press));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/privacy/"});

  // Setting the same sentence again (a recolouring) keeps the elements a client holds.
  text->textStorage().setAttributedString(value);
  // This compares pointers, not labels: the same two objects must come back in the same order, or
  // a client would be left with elements that are gone.
  EXPECT_EQ(kit::accessibilityChildren(*text), links);
  kit::Workspace::setURLOpener({});
}

TEST_F(AccessibilityTest, AModalPopupDrawnIntoTheWindowIsAllThatCanBeReached) {
  auto behind = addView<kit::Button>(*window->contentView(), Rect(10, 10, 100, 30));
  behind->setTitle("Cancel");
  // The popup takes the parent's own frame, so it lies wholly within the parent and can be drawn
  // into it. The tree checks that follow depend on this, hence the assertion once it is shown.
  auto popup = std::make_shared<KeyWindow>(window->frame(), kit::WindowStyleMask::borderless);
  auto card = addView<kit::View>(*popup->contentView(), Rect(100, 50, 200, 200));
  card->setAccessibilityRole(AccessibilityRole::dialog);
  card->setAccessibilityLabel("Quit anyway?");
  auto resume = addView<kit::Button>(*card, Rect(20, 20, 100, 30));
  resume->setTitle("Resume");
  int resumed = 0;
  resume->setAction([&](kit::Control&) { ++resumed; });

  window->addChildWindow(popup, kit::WindowOrderingMode::above);
  popup->makeKeyAndOrderFront();
  ASSERT_TRUE(popup->isCompositedIntoParent());
  // Shown but not modal: both are in the window's tree.
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)),
            (std::vector<std::string>{"Cancel", "Quit anyway?"}));
  EXPECT_EQ(kit::accessibilityHostWindow(*popup), window.get());
  // The dialog stands for the focus while none of its controls has it.
  EXPECT_TRUE(card->isAccessibilityFocused());

  // The returned session must be kept, as ending it takes the same value. Until then the button
  // behind is still visible and enabled, yet it is neither listed nor willing to act.
  const auto session = app().beginModalSessionForWindow(popup);
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)),
            (std::vector<std::string>{"Quit anyway?"}));
  EXPECT_FALSE(kit::isAccessibilityReachable(*behind));
  EXPECT_FALSE(behind->accessibilityPerformAction(AccessibilityAction::press));
  EXPECT_TRUE(resume->accessibilityPerformAction(AccessibilityAction::press));
  EXPECT_EQ(resumed, 1);
  app().endModalSession(session);

  // The session is ended first, so that closing the popup is all that is left to take the dialog
  // out of the tree and leave "Cancel" alone in it.
  popup->close();
  EXPECT_EQ(labels(kit::accessibilityChildren(*window)), (std::vector<std::string>{"Cancel"}));
  EXPECT_TRUE(kit::isAccessibilityReachable(*behind));
}

}  // namespace
}  // namespace kittest
