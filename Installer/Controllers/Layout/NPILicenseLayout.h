// Where the license screen's parts go, as values: the license area above the button row, the
// accept checkbox at its first line, and the product's mark and name above the sentence, so the
// screen says what is being installed. Geometry in points, bottom-up, in the coordinates of the
// view that holds the buttons (the normal content).
#pragma once

#include "Installer/Controllers/Layout/NPIMessageLayout.h"

// The license area sits this far above the continue button's top edge.
inline constexpr double NPILicenseGapAboveButtons = 27;
// The checkbox's top edge lies this far below the area's top edge.
inline constexpr double NPILicenseCheckboxDrop = 2;
// The product name sits this far above the sentence, the mark this far above the name.
inline constexpr double NPILicenseNameGap = 36;
inline constexpr double NPILicenseMarkGap = 12;

struct NPILicenseLayout {
  NPIFrame area;
  double checkboxY;
  NPIFrame productName;
  NPIFrame mark;
};

// area: the license area's current frame (its x and width stay); textHeight: the sentence's
// height at that width; buttonTop: the continue button's top edge; checkboxHeight, nameHeight,
// markSize: the sizes of those parts; viewWidth: the width they are centred in; topLimit: the
// highest the mark's top edge may reach (below the window controls), which wins over the gaps
// when a sentence is very tall.
NPILicenseLayout licenseLayout(NPIFrame area, double textHeight, double buttonTop,
                               double checkboxHeight, double nameHeight, double markWidth,
                               double markHeight, double viewWidth, double topLimit);
