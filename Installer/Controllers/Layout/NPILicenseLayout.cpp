#include "Installer/Controllers/Layout/NPILicenseLayout.h"

#include <algorithm>

NPILicenseLayout licenseLayout(NPIFrame area, double textHeight, double buttonTop,
                               double checkboxHeight, double nameHeight, double markWidth,
                               double markHeight, double viewWidth, double topLimit) {
  NPILicenseLayout layout{};
  layout.area = {area.x, buttonTop + NPILicenseGapAboveButtons, area.width, textHeight};
  const double top = layout.area.y + textHeight;
  layout.checkboxY = top - NPILicenseCheckboxDrop - checkboxHeight;
  // The name and the mark keep their gaps unless the mark would pass the limit; then they close
  // up towards the sentence, never over it.
  const double wanted = top + NPILicenseNameGap + nameHeight + NPILicenseMarkGap + markHeight;
  const double shift = std::max(0.0, std::min(wanted - topLimit, NPILicenseNameGap));
  const double nameY = top + NPILicenseNameGap - shift;
  layout.productName = {0, nameY, viewWidth, nameHeight};
  layout.mark = {(viewWidth - markWidth) / 2, nameY + nameHeight + NPILicenseMarkGap, markWidth,
                 markHeight};
  return layout;
}
