#include "tools/view-gallery/NPViewGallery.h"

#include <cstdio>
#include <functional>

#include "Core/View/NPBackgroundView.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPCheckBox.h"
#include "Core/View/NPDotButton.h"
#include "Core/View/NPIFont.h"
#include "Core/View/NPIView.h"
#include "Core/View/NPIconButton.h"
#include "Core/View/NPLinkButton.h"
#include "Core/View/NPMaskView.h"
#include "Core/View/NPMenuButton.h"
#include "Core/View/NPNavigationButton.h"
#include "Core/View/NPPrimary4DialogButton.h"
#include "Core/View/NPPrimaryButton.h"
#include "Core/View/NPSecondary4DialogButton.h"
#include "Core/View/NPSecondaryButton.h"
#include "Core/View/NPSupportButton.h"
#include "Core/View/NPTertiary4DialogButton.h"
#include "Core/View/NPTertiaryButton.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipContentView.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/TextField.h"

namespace {

using kit::Rect;

// The page sizes and the positions inside them are both computed from these values, so a change
// here moves the two together.
constexpr double kMargin = 24;
constexpr double kGap = 24;
constexpr double kLabelHeight = 18;

std::shared_ptr<kit::TextField> label(const std::string& text, const Rect& frame) {
  auto field = kit::TextField::labelWithString(text);
  field->setFrame(frame);
  field->setFont(NPIFont::regular12());
  field->setTextColor(NPButtonColors::grey74());
  return field;
}

// The caller passes the full page size, margins included. The background is a default that a page
// may replace, as toolTipPage does with white.
std::shared_ptr<kit::Window> pageWindow(kit::Size size) {
  auto window =
      std::make_shared<kit::Window>(Rect({80, 80}, size), kit::WindowStyleMask::borderless);
  window->setBackgroundColor(NPGalleryBackground());
  return window;
}

// A small image drawn by a block, at the main screen's scale.
class DrawingView : public kit::View {
 public:
  DrawingView(const Rect& frame, std::function<void(kit::GraphicsContext&, const Rect&)> draw)
      : View(frame), draw_(std::move(draw)) {}
  // Passes the whole bounds rather than the area asked for, so the block draws the complete
  // picture on each call.
  void draw(const Rect&, kit::GraphicsContext& context) override { draw_(context, bounds()); }

 private:
  std::function<void(kit::GraphicsContext&, const Rect&)> draw_;
};

// Draws by way of a temporary window: the block becomes the draw method of its only added subview,
// and the window is rendered to an image without being ordered in here.
std::shared_ptr<kit::Image> drawnImage(
    kit::Size size, std::function<void(kit::GraphicsContext&, const Rect&)> draw) {
  auto window = std::make_shared<kit::Window>(Rect({0, 0}, size), kit::WindowStyleMask::borderless);
  // A clear, non-opaque window leaves the pixels the block does not paint transparent, so a disc
  // does not arrive in a filled square.
  window->setOpaque(false);
  window->setBackgroundColor(kit::Color::clearColor());
  window->contentView()->addSubview(std::make_shared<DrawingView>(Rect({0, 0}, size), draw));
  return window->renderToImage();
}

// The inset of 2 on each side of the 20 by 20 image leaves a circle 16 across. The color is
// captured by value because the block is stored and run later.
std::shared_ptr<kit::Image> disc(const kit::Color& color) {
  return drawnImage({20, 20}, [color](kit::GraphicsContext& c, const Rect& b) {
    c.setFillColor(color);
    c.fill(kit::BezierPath::ovalInRect(b.insetBy(2, 2)));
  });
}

// Puts a button in the state named (as a caller sees it after the events that lead there).
void applyState(kit::View& view, const std::string& state) {
  // A view that is not an NPButton is left untouched.
  auto* button = dynamic_cast<NPButton*>(&view);
  if (!button) return;
  using namespace NPButtonState;
  // Each flag is combined with active. The state "active" matches no line here, so such a button
  // keeps the look it was loaded with, and so would one with a misspelled state.
  if (state == "hovered") button->setFlag(active | hovered);
  if (state == "pressed") button->setFlag(active | pressed);
  if (state == "disabled") button->setEnabled(false);
  if (state == "focused") button->setFlag(active | focused);
}

// One button class of the gallery: the name becomes the page name and so the PNG's file name, and
// make builds a fresh button for each state column.
struct Style {
  std::string name;
  std::function<std::shared_ptr<NPButton>(const Rect&)> make;
  kit::Size size{132, 36};
};

// Returns a factory, not a button, so the table in styles() creates no views; buttonPage calls the
// factory once per state with the frame of that column.
template <class T>
std::function<std::shared_ptr<NPButton>(const Rect&)> textButton() {
  return [](const Rect& frame) -> std::shared_ptr<NPButton> {
    auto b = NPLoadFromInterface<T>(frame);
    b->setTitle(kNPGalleryTitle);
    return b;
  };
}

// The order here is the order of the button pages. An entry without a size takes the 132 by 36 of
// Style.
std::vector<Style> styles() {
  return {
      {"NPPrimaryButton", textButton<NPPrimaryButton>()},
      {"NPSecondaryButton", textButton<NPSecondaryButton>()},
      {"NPTertiaryButton", textButton<NPTertiaryButton>()},
      {"NPPrimary4DialogButton", textButton<NPPrimary4DialogButton>()},
      {"NPSecondary4DialogButton", textButton<NPSecondary4DialogButton>()},
      {"NPTertiary4DialogButton", textButton<NPTertiary4DialogButton>()},
      {"NPLinkButton", textButton<NPLinkButton>()},
      {"NPMenuButton", textButton<NPMenuButton>(), {160, 32}},
      {"NPSupportButton", textButton<NPSupportButton>(), {160, 44}},
      {"NPIconButton",
       [](const Rect& frame) -> std::shared_ptr<NPButton> {
         // An icon button gets a disc of a different color for each of its four images, so the
         // picture tells which one is in use.
         auto b = NPLoadFromInterface<NPIconButton>(frame);
         b->setDefaultImage(disc(NPButtonColors::grey155()));
         b->setHoveredImage(disc(NPButtonColors::brightBlue()));
         b->setPressedImage(disc(NPButtonColors::darkBlue()));
         b->setDisableImage(disc(NPButtonColors::paleBlue()));
         return b;
       },
       {28, 28}},
      {"NPNavigationButton",
       [](const Rect& frame) -> std::shared_ptr<NPButton> {
         auto b = NPLoadFromInterface<NPNavigationButton>(frame);
         // In the 20 by 20 image the stroke runs from (13, 16) to (6, 10) to (13, 4), a chevron
         // pointing left.
         b->setImage(drawnImage({20, 20}, [](kit::GraphicsContext& c, const Rect& r) {
           kit::BezierPath chevron;
           chevron.moveTo({r.midX() + 3, r.maxY() - 4});
           chevron.lineTo({r.midX() - 4, r.midY()});
           chevron.lineTo({r.midX() + 3, r.minY() + 4});
           chevron.setLineWidth(2);
           c.setStrokeColor(NPButtonColors::grey74());
           c.stroke(chevron);
         }));
         return b;
       },
       {28, 28}},
  };
}

NPGalleryPage buttonPage(const Style& style) {
  const auto& states = NPGalleryButtonStates();
  // The minimum of 90 leaves room for the state label above narrow buttons such as the 28 wide
  // icon button.
  const double columnWidth = std::max(style.size.width, 90.0);
  // There is one gap fewer than there are columns. Five states of a 132 by 36 button give 48 + 660
  // + 96 = 804 in width and 48 + 18 + 6 + 36 = 108 in height.
  const kit::Size size{2 * kMargin + states.size() * columnWidth + (states.size() - 1) * kGap,
                       2 * kMargin + kLabelHeight + 6 + style.size.height};
  NPGalleryPage page{style.name, pageWindow(size), {}};
  auto& content = *page.window->contentView();
  double x = kMargin;
  for (const auto& state : states) {
    content.addSubview(
        label(state, Rect(x, size.height - kMargin - kLabelHeight, columnWidth, kLabelHeight)));
    auto button = style.make(Rect(x, kMargin, style.size.width, style.size.height));
    content.addSubview(button);
    applyState(*button, state);
    // The state name is the key for frameOf and viewOf on this page, so it has to be unique among
    // the states.
    page.items.push_back({state, button});
    x += columnWidth + kGap;
  }
  return page;
}

// Columns are 70 apart and labels 66 wide, which leaves 4 between labels. Four names make the page
// 48 + 280 = 328 wide.
NPGalleryPage dotPage() {
  const std::vector<std::string> names = {"inactive", "active", "hover", "focused"};
  const kit::Size size{2 * kMargin + names.size() * 70, 2 * kMargin + kLabelHeight + 18};
  NPGalleryPage page{"NPDotButton", pageWindow(size), {}};
  double x = kMargin;
  for (const auto& name : names) {
    page.window->contentView()->addSubview(
        label(name, Rect(x, size.height - kMargin - kLabelHeight, 66, kLabelHeight)));
    auto dot = NPLoadFromInterface<NPDotButton>(Rect(x + 4, kMargin, 12, 12));
    page.window->contentView()->addSubview(dot);
    if (name == "active") dot->setActived(true);
    // Hover and focus are reached by calling the handlers directly, with no real pointer or key
    // window involved; the event's position is just a placeholder.
    if (name == "hover") dot->mouseEntered(kit::Event::mouseMoved({0, 0}));
    if (name == "focused") dot->becomeFirstResponder();
    page.items.push_back({name, dot});
    x += 70;
  }
  return page;
}

NPGalleryPage checkBoxPage() {
  // The inner pair is checked first, then focused, read below as state.first and state.second.
  const std::vector<std::pair<std::string, std::pair<bool, bool>>> boxes = {
      {"unchecked", {false, false}},
      {"checked", {true, false}},
      {"unchecked focused", {false, true}},
      {"checked focused", {true, true}},
  };
  const kit::Size size{2 * kMargin + boxes.size() * 120, 2 * kMargin + kLabelHeight + 22};
  NPGalleryPage page{"NPCheckBox", pageWindow(size), {}};
  double x = kMargin;
  for (const auto& [name, state] : boxes) {
    page.window->contentView()->addSubview(
        label(name, Rect(x, size.height - kMargin - kLabelHeight, 116, kLabelHeight)));
    auto box = NPLoadFromInterface<NPCheckBox>(Rect(x + 2, kMargin, 16, 16));
    page.window->contentView()->addSubview(box);
    box->setChecked(state.first);
    if (state.second) box->becomeFirstResponder();
    page.items.push_back({name, box});
    x += 120;
  }
  return page;
}

// Stripes and text: content whose blur is plain to see.
class BusyView : public kit::View {
 public:
  using View::View;
  void draw(const Rect&, kit::GraphicsContext& c) override {
    // Stripes are 12 wide, white for even i and blue for odd. The loop runs while a stripe starts
    // inside the bounds: a width of 276 gives 23 stripes, and a width that is no multiple of 12
    // makes the last one reach past the edge.
    for (int i = 0; i * 12 < bounds().width(); ++i) {
      c.setFillColor(i % 2 ? NPButtonColors::blue() : kit::Color::whiteColor());
      c.fillRect(Rect(i * 12, 0, 12, bounds().height()));
    }
    c.setFillColor(NPButtonColors::alertRed());
    // The bar is 8 high and centred: at a height of 420 it covers 206 to 214.
    c.fillRect(Rect(0, bounds().height() / 2 - 4, bounds().width(), 8));
  }
};

NPGalleryPage maskPage() {
  const kit::Size size{600, 420};
  NPGalleryPage page{"NPMaskView", pageWindow(size), {}};
  auto busy = std::make_shared<BusyView>(Rect({0, 0}, size));
  page.window->contentView()->addSubview(busy);
  // The mask takes the right half, x from 300 to 600, and is added after the busy view so that it
  // lies over it. The left half stays uncovered for comparison.
  auto mask = std::make_shared<NPMaskView>(Rect(size.width / 2, 0, size.width / 2, size.height));
  mask->setBlurRadius(6);
  mask->setTintColor(kit::Color{0, 0, 0, 0.15});
  page.window->contentView()->addSubview(mask);
  page.items.push_back({"busy", busy});
  page.items.push_back({"mask", mask});
  return page;
}

NPGalleryPage toolTipPage() {
  // Twelve bubbles on one page: each a frame view with the text content inside, laid out as a
  // tooltip window lays them out.
  const kit::Size cell{200, 120};
  // Four columns and three rows of cells give 848 by 408. The loop's count of 12 and the 4 used
  // for column and row depend on this grid.
  const kit::Size size{2 * kMargin + 4 * cell.width, 2 * kMargin + 3 * cell.height};
  NPGalleryPage page{"NPToolTip", pageWindow(size), {}};
  page.window->setBackgroundColor(kit::Color::whiteColor());
  for (unsigned long position = 0; position < 12; ++position) {
    auto tip =
        NPToolTip::initWithToolTip("Position " + std::to_string(position) + "\n(b)bold(/b) text");
    auto window = tip->window();
    window->setOffset(4);
    window->setToolTipPosition(position);
    // Positions 0 to 3 keep the arrow offset they start with.
    if (position >= 4) {
      // Shifted towards the upper end (5, 7) or the right end (8, 10), else the other way.
      const bool up = position == 5 || position == 7 || position == 8 || position == 10;
      window->setArrowOffset(up ? 14 : -14);
    }
    // A frame view of the page's own with the tooltip's settings; the content moves over.
    auto source = window->toolTipContentView();
    auto frameView = std::make_shared<NPToolTipContentView>();
    frameView->setToolTipPosition(source->toolTipPosition());
    frameView->setArrowOffset(source->arrowOffset());
    frameView->setOffset(source->offset());
    // Read after the position and offsets are set, so the frame view gets the size the tooltip
    // window has with those settings.
    const kit::Size tipSize = window->frame().size;
    // The division is done on integers before the result becomes a double, so position 6 lands in
    // column 2, row 1.
    const double col = position % 4, row = position / 4;
    // Centres the bubble in its cell, with row 0 at the greatest y. For row 1 the cell starts at
    // 408 - 24 - 240 = 144, so a bubble 80 high gets y = 144 + 20 = 164.
    const Rect frame(
        kMargin + col * cell.width + (cell.width - tipSize.width) / 2,
        size.height - kMargin - (row + 1) * cell.height + (cell.height - tipSize.height) / 2,
        tipSize.width, tipSize.height);
    frameView->setFrame(frame);
    auto content = window->toolTipContent();
    // The frame is saved before the content leaves its old parent and set again after, so the text
    // keeps its place inside the bubble whatever the removal does to it.
    const Rect contentFrame = content->frame();
    content->removeFromSuperview();
    content->setFrame(contentFrame);
    frameView->addSubview(content);
    page.window->contentView()->addSubview(frameView);
    page.items.push_back({"position " + std::to_string(position), frameView});
  }
  return page;
}

}  // namespace

// The first item of that name wins. An unknown name gives a default Rect rather than an error, so
// a caller that must tell the two apart can ask viewOf, which returns null.
kit::Rect NPGalleryPage::frameOf(const std::string& item) const {
  for (const auto& i : items)
    if (i.name == item) return i.view->convertRectToView(i.view->bounds(), nullptr);
  return {};
}

std::shared_ptr<kit::View> NPGalleryPage::viewOf(const std::string& item) const {
  for (const auto& i : items)
    if (i.name == item) return i.view;
  return nullptr;
}

kit::Color NPGalleryBackground() {
  return kit::Color::fromRGB255(240, 240, 240);
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
// buttonPage makes a column for each entry, and a new entry also needs its case in applyState.
const std::vector<std::string>& NPGalleryButtonStates() {
  static const std::vector<std::string> states = {"active", "hovered", "pressed", "disabled",
                                                  "focused"};
  return states;
}

// Each call builds new windows and views, so changing a returned page does not affect a later
// call.
std::vector<NPGalleryPage> NPGalleryPages() {
  std::vector<NPGalleryPage> pages;
  for (const auto& style : styles()) pages.push_back(buttonPage(style));
  pages.push_back(dotPage());
  pages.push_back(checkBoxPage());
  pages.push_back(maskPage());
  pages.push_back(toolTipPage());
  return pages;
}

std::vector<std::string> NPGalleryWritePNGs(const std::string& folder) {
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);
  std::vector<std::string> written;
  for (auto& page : NPGalleryPages()) {
    const std::string path = folder + "/" + page.name + ".png";
    // The first failure ends the run with an empty list, though files written before it stay in
    // the folder. Since there is always at least one page, an empty result means failure.
    if (!page.window->displayToPNG(path)) return {};
    written.push_back(path);
  }
  return written;
}

namespace {

// Accepts key and main status so that the window can take the keyboard, which the Tab and space
// named in its header text need.
class LiveWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};

class LiveMaskDelegate : public NPMaskViewDelegate {
 public:
  void maskViewDidClick(NPMaskView&) override {
    std::printf("mask click\n");
    std::fflush(stdout);
  }
};

// Flushed line by line, because standard output to a pipe is normally buffered in blocks and a
// waiting reader would see the clicks late.
void report(const std::string& what) {
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

}  // namespace

NPGalleryLive NPGalleryLiveWindow() {
  const kit::Size size{680, 440};
  NPGalleryLive live;
  auto window = std::make_shared<LiveWindow>(Rect({120, 200}, size), kit::WindowStyleMask::titled);
  window->setBackgroundColor(NPGalleryBackground());
  window->setMovableByWindowBackground(true);
  live.window = window;
  auto& content = *window->contentView();

  // Adds the view on top of those before it, records it under its name, and gives a control a
  // default action that prints "click" and the name. The action copies the name since it runs long
  // after this call; views that are not controls get no action.
  auto add = [&](const std::string& name, std::shared_ptr<kit::View> view) {
    content.addSubview(view);
    live.items.push_back({name, view});
    if (auto* control = dynamic_cast<kit::Control*>(view.get()))
      control->setAction([name](kit::Control&) { report("click " + name); });
  };

  auto header = std::make_shared<NPIView>(Rect(0, size.height - 28, size.width, 28));
  add("header", header);
  content.addSubview(
      label("Component gallery: hover, press, Tab, space; drag the window by this bar",
            Rect(12, size.height - 22, size.width - 24, 16)));

  auto primary = NPLoadFromInterface<NPPrimaryButton>(Rect(24, 340, 132, 36));
  primary->setTitle("Install");
  primary->setToolTip("Starts the installation");
  add("primary", primary);
  auto secondary = NPLoadFromInterface<NPSecondaryButton>(Rect(180, 340, 132, 36));
  secondary->setTitle("Cancel");
  secondary->setToolTip("Leaves the installer (b)without(/b) changes");
  add("secondary", secondary);
  auto link = NPLoadFromInterface<NPLinkButton>(Rect(336, 340, 132, 36));
  link->setTitle("Terms of use");
  link->setToolTip("Opens the terms in the browser");
  add("link", link);
  auto support = NPLoadFromInterface<NPSupportButton>(Rect(492, 336, 160, 44));
  support->setTitle("Get help");
  add("support", support);

  auto tertiary = NPLoadFromInterface<NPTertiaryButton>(Rect(24, 280, 132, 36));
  tertiary->setTitle("Later");
  add("tertiary", tertiary);
  auto dialogPrimary = NPLoadFromInterface<NPPrimary4DialogButton>(Rect(180, 280, 132, 36));
  dialogPrimary->setTitle("Quit");
  add("dialog primary", dialogPrimary);
  auto dialogSecondary = NPLoadFromInterface<NPSecondary4DialogButton>(Rect(336, 280, 132, 36));
  dialogSecondary->setTitle("Keep installing");
  add("dialog secondary", dialogSecondary);
  auto dialogTertiary = NPLoadFromInterface<NPTertiary4DialogButton>(Rect(492, 280, 160, 36));
  dialogTertiary->setTitle("Remove");
  add("dialog tertiary", dialogTertiary);

  auto menu = NPLoadFromInterface<NPMenuButton>(Rect(24, 228, 160, 32));
  menu->setTitle("Menu row");
  add("menu", menu);
  auto icon = NPLoadFromInterface<NPIconButton>(Rect(200, 230, 28, 28));
  icon->setDefaultImage(disc(NPButtonColors::grey155()));
  icon->setHoveredImage(disc(NPButtonColors::brightBlue()));
  icon->setPressedImage(disc(NPButtonColors::darkBlue()));
  icon->setDisableImage(disc(NPButtonColors::paleBlue()));
  icon->setToolTip("An icon button");
  add("icon", icon);
  auto disabled = NPLoadFromInterface<NPPrimaryButton>(Rect(244, 226, 132, 36));
  disabled->setTitle("Disabled");
  disabled->setEnabled(false);
  add("disabled", disabled);
  for (int i = 0; i < 3; ++i) {
    auto dot = NPLoadFromInterface<NPDotButton>(Rect(400 + i * 20, 238, 12, 12));
    // Only the first of the three dots starts active; clicking one prints its name but does not
    // move the active mark from here.
    dot->setActived(i == 0);
    add("dot " + std::to_string(i), dot);
  }

  auto box = NPLoadFromInterface<NPCheckBox>(Rect(24, 180, 16, 16));
  add("checkbox", box);
  // Set after add, which would otherwise put its plain click action in place of this one. The
  // handler flips the box itself and then prints the new state, so an unchecked box reports
  // "checkbox checked".
  box->setAction([](kit::Control& sender) {
    auto& b = static_cast<NPCheckBox&>(sender);
    b.setChecked(!b.checked());
    report(std::string("checkbox ") + (b.checked() ? "checked" : "unchecked"));
  });
  content.addSubview(label("I accept the license terms", Rect(48, 179, 240, 18)));

  // The order matters: the stripes, then a button inside their area, then a mask with the same
  // frame as the stripes over both. A click there prints "click covered" or "mask click", which
  // tells which view received it.
  auto busy = std::make_shared<BusyView>(Rect(380, 24, 276, 180));
  add("busy", busy);
  auto covered = NPLoadFromInterface<NPPrimaryButton>(Rect(450, 96, 132, 36));
  covered->setTitle("Covered");
  add("covered", covered);
  auto mask = std::make_shared<NPMaskView>(Rect(380, 24, 276, 180));
  mask->setBlurRadius(6);
  mask->setTintColor(kit::Color{0, 0, 0, 0.15});
  // Static, so the delegate outlives this function whether or not the mask holds on to it. It has
  // no state, so windows from repeated calls can share it.
  static auto delegate = std::make_shared<LiveMaskDelegate>();
  mask->setDelegate(delegate);
  add("mask", mask);
  return live;
}
