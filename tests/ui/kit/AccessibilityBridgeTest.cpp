// Kit's bridge to the toolkit's accessibility interfaces, in process: what a client finds when
// it asks a window (roles, names, states, actions), and which events Kit's changes send. The
// events are caught with the toolkit's update handler instead of going out to AT-SPI. They need
// an active service (an X display, a session bus with the AT-SPI bus on it): elsewhere they are
// skipped; kit_accessibility_tests runs them so.
#include <QAccessible>
#include <QWindow>

#include "Platform/Kit/Button.h"
#include "Platform/Kit/Internal/NativeSurface.h"
#include "Platform/Kit/TextField.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Rect;

struct Sent {
  QAccessible::Event type;
  QString name;
};
std::vector<Sent>* sentEvents = nullptr;

void recordEvent(QAccessibleEvent* event) {
  if (!sentEvents) return;
  QAccessibleInterface* iface = event->accessibleInterface();
  sentEvents->push_back({event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

class AccessibilityBridge : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The service connects to the accessibility bus on the event loop, when there is one.
    if (!runUntil([] { return QAccessible::isActive(); }, 3))
      GTEST_SKIP() << "no accessibility service here";
    sentEvents = &events;
    previous = QAccessible::installUpdateHandler(recordEvent);
    window = makeWindow(Rect(100, 100, 300, 200));
    window->setTitle("Setup");
  }
  void TearDown() override {
    if (sentEvents) {
      QAccessible::installUpdateHandler(previous);
      sentEvents = nullptr;
    }
    KitTest::TearDown();
  }
  QAccessibleInterface* windowInterface() {
    return QAccessible::queryAccessibleInterface(kit::NativeSurface::toolkitWindow(*window));
  }
  bool sent(QAccessible::Event type, const QString& name) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const Sent& e) { return e.type == type && e.name == name; });
  }

  std::vector<Sent> events;
  QAccessible::UpdateHandler previous = nullptr;
  std::shared_ptr<KeyWindow> window;
};

TEST_F(AccessibilityBridge, AClientFindsTheControlsAndPressesThemOnALaterTurn) {
  auto label = addView<kit::TextField>(*window->contentView(), Rect(10, 150, 200, 20));
  label->setStringValue("Ready to install");
  auto button = addView<kit::Button>(*window->contentView(), Rect(10, 10, 100, 30));
  button->setTitle("Install");
  int clicks = 0;
  button->setAction([&](kit::Control&) { ++clicks; });

  QAccessibleInterface* w = windowInterface();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role(), QAccessible::Window);
  EXPECT_EQ(w->text(QAccessible::Name), "Setup");
  ASSERT_EQ(w->childCount(), 2);
  QAccessibleInterface* text = w->child(0);
  QAccessibleInterface* press = w->child(1);
  EXPECT_EQ(text->role(), QAccessible::StaticText);
  EXPECT_EQ(text->text(QAccessible::Name), "Ready to install");
  EXPECT_EQ(press->role(), QAccessible::Button);
  EXPECT_EQ(press->text(QAccessible::Name), "Install");
  EXPECT_EQ(press->parent(), w);
  EXPECT_EQ(w->indexOfChild(press), 1);
  EXPECT_TRUE(press->state().focusable);
  EXPECT_FALSE(press->state().disabled);
  // Where it is drawn, in the toolkit's global coordinates (y down from the screen's top).
  EXPECT_EQ(press->rect().size(), QSize(100, 30));
  EXPECT_EQ(w->childAt(press->rect().center().x(), press->rect().center().y()), press);

  QAccessibleActionInterface* actions = press->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 0) << "the client's request is answered before the action runs";
  EXPECT_TRUE(runUntil([&] { return clicks == 1; }));

  button->setEnabled(false);
  EXPECT_TRUE(press->state().disabled);
  actions->doAction(QAccessibleActionInterface::pressAction());
  app().runFor(0.05);
  EXPECT_EQ(clicks, 1);

  // An ended view takes its interface with it.
  const QAccessible::Id id = QAccessible::uniqueId(press);
  button->removeFromSuperview();
  button.reset();
  EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
  EXPECT_EQ(w->childCount(), 1);
}

TEST_F(AccessibilityBridge, ChangesAreToldAsTheServicesEvents) {
  auto label = addView<kit::TextField>(*window->contentView(), Rect(10, 150, 200, 20));
  label->setStringValue("Checking…");
  auto box = addView<kit::Button>(*window->contentView(), Rect(10, 60, 16, 16));
  box->setButtonType(kit::ButtonType::switchButton);
  box->setAccessibilityLabel("I agree");
  auto next = addView<kit::Button>(*window->contentView(), Rect(10, 10, 100, 30));
  next->setTitle("Next");
  QAccessibleInterface* w = windowInterface();
  ASSERT_NE(w, nullptr);
  events.clear();

  label->setStringValue("Downloading…");  // a new message is read out
  EXPECT_TRUE(sent(QAccessible::NameChanged, "Downloading…"));

  window->makeFirstResponder(box.get());  // the focus moves
  EXPECT_TRUE(sent(QAccessible::Focus, "I agree"));
  EXPECT_TRUE(w->child(1)->state().focused);

  box->performClick();  // ticked
  EXPECT_TRUE(sent(QAccessible::StateChanged, "I agree"));
  EXPECT_TRUE(w->child(1)->state().checked);

  next->setHidden(true);  // leaves the tree
  EXPECT_TRUE(sent(QAccessible::ObjectHide, "Next"));
  EXPECT_EQ(w->childCount(), 2);
  next->setHidden(false);
  EXPECT_TRUE(sent(QAccessible::ObjectShow, "Next"));

  // A popup drawn into the window opens as a dialog.
  auto popup = std::make_shared<KeyWindow>(window->frame(), kit::WindowStyleMask::borderless);
  auto card = addView<kit::View>(*popup->contentView(), Rect(50, 50, 200, 100));
  card->setAccessibilityRole(kit::AccessibilityRole::dialog);
  card->setAccessibilityLabel("Quit anyway?");
  popup->makeKeyAndOrderFront();
  window->addChildWindow(popup, kit::WindowOrderingMode::above);
  EXPECT_TRUE(sent(QAccessible::DialogStart, "Quit anyway?"));
  EXPECT_EQ(w->child(w->childCount() - 1)->role(), QAccessible::Dialog);
  popup->close();
  EXPECT_TRUE(sent(QAccessible::ObjectHide, "Quit anyway?"));
}

}  // namespace
}  // namespace kittest
