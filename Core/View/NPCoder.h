// NPCoder: what an interface description hands to a view it creates. Views made from an
// interface description differ in a few settings from views made in code (each class says
// which), and receive awakeFromNib() once the whole description has been loaded.
//
//   auto ok = NPLoadFromInterface<NPPrimaryButton>(kit::Rect(20, 20, 120, 36));
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/Kit/Geometry.h"

struct NPCoder {
  kit::Rect frame;
};

// Creates T as the interface description does: from the archive, then the after-loading step.
template <class T>
std::shared_ptr<T> NPLoadFromInterface(const kit::Rect& frame) {
  auto view = std::make_shared<T>(NPCoder{frame});
  view->awakeFromNib();
  return view;
}
