// The text of a text tooltip: the bold mark-up "(b)" ... "(/b)" resolved into attributed text.
// Each span from a "(b)" to the first "(/b)" after it is shown in the bold font with the other
// attributes unchanged and without the marks; an opening mark without a closing one after it,
// and everything after it, stay as typed. Pure: builds text, measures nothing.
#pragma once

#include <memory>
#include <string>

#include "Platform/Kit/AttributedString.h"

kit::AttributedString NPToolTipAttributedText(const std::string& text,
                                              const kit::TextAttributes& attributes,
                                              const std::shared_ptr<kit::Font>& boldFont);
