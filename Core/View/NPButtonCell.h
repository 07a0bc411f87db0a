// NPButtonCell: the title cell of the button family. A disabled button draws its own styled
// title (the colours its style chose) instead of the toolkit's greyed text; the style's disabled
// opacity does the dimming.
//
// The cells of the title-only styles add nothing of their own; they exist so that each style
// names its cell. Main thread only.
#pragma once

#include "Platform/Kit/ButtonCell.h"

class NPButtonCell : public kit::ButtonCell {
 public:
  kit::Rect drawTitle(const kit::AttributedString& title, const kit::Rect& frame, kit::View& view,
                      kit::GraphicsContext& context) override;
};

class NPTertiaryButtonCell : public NPButtonCell {};
class NPPrimary4DialogButtonCell : public NPButtonCell {};
class NPSecondary4DialogButtonCell : public NPButtonCell {};
class NPLinkButtonCell : public NPButtonCell {};
