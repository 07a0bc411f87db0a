/*
 * Ties a controller to its view: the view is made on first request, the view's unowned back
 * pointer follows each change, and responder lookup continues at the superview or window.
 */
#include "Platform/Kit/ViewController.h"

#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

ViewController::~ViewController() {
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(std::make_shared<View>());
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // Another controller may have taken the old view since, so its back pointer is cleared only
  // while it still names this one.
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
  setView(std::make_shared<View>());
}

Responder* ViewController::nextResponder() const {
  if (!view_) return nullptr;
  if (View* s = view_->superview()) return s;
  return view_->window();
}

void ViewController::setAppeared(bool appeared) {
  if (appeared == appeared_) return;
  appeared_ = appeared;
  if (appeared) {
    viewWillAppear();
    viewDidAppear();
  } else {
    viewWillDisappear();
    viewDidDisappear();
  }
}

}  // namespace kit
