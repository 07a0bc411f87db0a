// The tracking areas and cursor rectangles of a view.
#include <algorithm>

#include "Platform/Kit/TrackingArea.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
  if (!area) return;
  tracking_.push_back(area);
  // Without a window the area is only stored, as placing it needs one.
  if (window_) window_->placeTrackingArea(*this, *area);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  // Drops each entry equal to area, so one added twice goes completely; an unknown area changes
  // nothing.
  std::erase(tracking_, area);
}

void View::addCursorRect(const Rect& rect, Cursor cursor) {
  cursorRects_.push_back({rect, cursor});
}

void View::discardCursorRects() {
  cursorRects_.clear();
  if (window_) window_->markCursorRectsDirty();
}

}  // namespace kit
