// View controllers: own a view (loaded on first use), take the part of the responder chain
// between their view and its superview, and hear the view's appearance and layout.
//
// Appearance: viewWillAppear/viewDidAppear when the view comes to a visible window (it is
// added to one, or its window is ordered in), viewWillDisappear/viewDidDisappear when it leaves
// one; each pair once per change. Make controllers with std::make_shared. Main thread only.
#pragma once

#include <memory>

#include "Platform/Kit/Responder.h"

namespace kit {

class View;

class ViewController : public Responder {
 public:
  ViewController() = default;
  ~ViewController() override;

  // Loads the view (loadView, then viewDidLoad) on the first call.
  const std::shared_ptr<View>& view();
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }

  // Makes the view; the default is a plain empty view.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}
  // Around every layout pass of the view.
  virtual void viewWillLayout() {}
  virtual void viewDidLayout() {}

  Responder* nextResponder() const override;

  // Kit's window calls this as the view's visibility on screen changes.
  void setAppeared(bool appeared);

 private:
  std::shared_ptr<View> view_;
  bool appeared_ = false;
};

}  // namespace kit
