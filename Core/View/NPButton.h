// NPButton: the base of the installer's button family. It keeps its own interaction state in
// `flag` (active, hovered, disabled, pressed, focused), draws its own focus ring as a sublayer
// that stands 2 points outside its frame, shows a custom tooltip once the pointer has rested on
// it for a second (never after a press, until the pointer leaves and comes back), and sends its
// action only when the mouse is released over it, queued on the main queue so that the target
// runs after the current event.
//
// The styles derive from it and decide the colours of the title and the layer in updateLook(),
// which runs at every state change (before the window draws, so that the layer is drawn with
// the new look) and again at each drawing. The look depends only on the state bits, the
// enabled state and the frame.
//
// Keyboard: the button takes the focus from Tab (not from a press) while enabled; the space bar
// clicks it. Make buttons with std::make_shared (initWithFrame) or NPLoadFromInterface (as an
// interface description does). Main thread only; the tooltip timer runs on the main run loop in
// the default and the modal-panel modes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Core/View/NPCoder.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

class NPToolTip;
namespace kit {
class Layer;
class Timer;
class TrackingArea;
}  // namespace kit

// The bits of NPButton::flag; several may be set at once.
namespace NPButtonState {
inline constexpr std::uint64_t active = 1;
inline constexpr std::uint64_t hovered = 2;
inline constexpr std::uint64_t disabled = 4;
inline constexpr std::uint64_t pressed = 8;
inline constexpr std::uint64_t focused = 16;
}  // namespace NPButtonState

class NPButton : public kit::Button {
 public:
  // How long the pointer rests on a button before its tooltip shows, in seconds.
  static constexpr double kToolTipDelay = 1.0;
  // Tracking: entered and exited, always active, the visible rectangle.
  static constexpr std::uint32_t kTrackingOptions = 641;

  // initWithFrame: made in code; keeps the platform's transparency and focus-ring type.
  explicit NPButton(const kit::Rect& frame = {});
  // initWithCoder: made by an interface description; no platform focus ring.
  explicit NPButton(const NPCoder& coder);
  ~NPButton() override;
  // The after-loading step: the font medium 14 (styles set their own font after it).
  virtual void awakeFromNib();

  void setEnabled(bool enabled) override;

  // The tooltip text. Setting none closes a shown tooltip and clears the text. A text replaces
  // the stored one, except that when the stored text is the title (a too-wide button shows its
  // title as tooltip) a different text is shown under it: title, line break, text.
  void setToolTip(std::optional<std::string> text);
  const std::optional<std::string>& toolTip() const { return toolTip_; }
  // The tooltip's text is what assistive technology reads as the button's description.
  std::string defaultAccessibilityHelp() const override { return toolTip_.value_or(""); }
  // Paragraph alignment of the tooltip text (kit::TextAlignment's values); 2, centred.
  long toolTipAlignment() const { return toolTipAlignment_; }
  void setToolTipAlignment(long alignment) { toolTipAlignment_ = alignment; }
  // Shows the tooltip below (or above) the button when the pointer is over this button in the
  // frontmost window, nothing was pressed since it entered, none is shown and a text is set.
  void popToolTip();
  void closeToolTip();
  // The tooltip while it is shown, else null.
  const std::shared_ptr<NPToolTip>& shownToolTip() const { return shownToolTip_; }
  // Whether the tooltip delay is running.
  bool isToolTipPending() const;
  // A press or a click happened since the pointer last entered.
  bool hasPressed() const { return hasPressed_; }

  // Styles the title: colour, the button's font, centred and truncated at the tail; with
  // underlined, a 1-point line in textColor is drawn along the bottom edge.
  void setAttributedTitleWithColor(const kit::Color& color, bool underlined);

  std::uint64_t flag() const { return flag_; }
  void setFlag(std::uint64_t flag);
  const std::optional<kit::Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<kit::Color> color) { textColor_ = color; }
  const std::shared_ptr<kit::Layer>& focusRing() const { return focusRing_; }
  void setFocusRing(std::shared_ptr<kit::Layer> ring);
  const std::optional<kit::Color>& focusRingColor() const { return focusRingColor_; }
  void setFocusRingColor(std::optional<kit::Color> color) { focusRingColor_ = color; }
  // Where the last click that sent the action happened: x in window coordinates, y counted
  // down from the window's top edge.
  kit::Point mousePoint() const { return mousePoint_; }
  void setMousePoint(kit::Point p) { mousePoint_ = p; }

  // Applies the look of the current state to the title and the layer. Styles override it,
  // set their colours, call setAttributedTitleWithColor, then NPButton::updateLook (opacity and
  // focus ring), then their own layer settings.
  virtual void updateLook();

  void setFrame(const kit::Rect& frame) override;
  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;
  void updateTrackingAreas() override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void mouseDown(const kit::Event& event) override;
  void mouseDragged(const kit::Event& event) override;
  void mouseUp(const kit::Event& event) override;
  void mouseEntered(const kit::Event& event) override;
  void mouseExited(const kit::Event& event) override;
  void viewWillMoveToWindow(kit::Window* window) override;

  // The state line of the verbose log ("%@: Hovered" ...), by the priority of the look.
  static const char* stateName(std::uint64_t flag);
  // The class name the log lines show.
  virtual const char* className() const { return "NPButton"; }

 protected:
  // The state that decides a style's look: the first of disabled, pressed, hovered, active
  // that is set; none when a caller cleared all four.
  enum class Look { disabled, pressed, hovered, active, none };
  Look look() const;
  // Installs a style's cell with the button family's cell settings (no border, the small square
  // bezel, momentary change).
  void installCell(std::shared_ptr<kit::ButtonCell> cell);
  // The look changed: apply it and draw again.
  void refresh();
  // The hit test at the pointer's current location answers this button.
  bool pointerIsOverButton() const;
  bool underlined() const { return underlined_; }
  // The look of the title-only styles: clear border and background, the text colour of the
  // state, underlined while hovered; with none of the four state bits only a clear border.
  struct PlainColors {
    kit::Color disabled, pressed, hovered, active;
  };
  void applyPlainLook(const PlainColors& colors);
  // Sets the layer's border and background colours (absent: no colour).
  void setLayerColors(std::optional<kit::Color> border, std::optional<kit::Color> background);

 private:
  void configure();
  void startToolTipTimer();
  void stopToolTipTimer();

  std::shared_ptr<kit::TrackingArea> trackingArea_;
  std::optional<std::string> toolTip_;
  std::shared_ptr<NPToolTip> shownToolTip_;
  long toolTipAlignment_ = 2;
  std::shared_ptr<kit::Timer> timer_;
  bool hasPressed_ = false;
  std::shared_ptr<kit::Layer> focusRing_;
  std::optional<kit::Color> focusRingColor_;
  std::uint64_t flag_ = NPButtonState::active;
  std::optional<kit::Color> textColor_;
  kit::Point mousePoint_;
  bool underlined_ = false;
};
