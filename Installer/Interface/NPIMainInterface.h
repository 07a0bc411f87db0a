// The main interface description: the application menu, the installer window and the
// application delegate that holds the window. Loading it is what the process entry does before
// the main loop starts; nothing here is shown yet.
#pragma once

#include <memory>

#include "Installer/NPIAppDelegate.h"
#include "Installer/NPIWindow.h"
#include "Platform/Kit/Menu.h"

struct NPIMainInterface {
  // The window's first frame; the delegate moves it to the top-right corner.
  static inline const kit::Rect kWindowFrame{0, 0, 600, 420};

  std::shared_ptr<kit::Menu> mainMenu;
  std::shared_ptr<NPIWindow> window;
  std::shared_ptr<NPIAppDelegate> delegate;

  // delegate may be given (tests hand in one with their own view controller); otherwise the
  // installer's own is made. Either way it receives the window.
  static NPIMainInterface load(std::shared_ptr<NPIAppDelegate> delegate = nullptr);
  // The application menu: Hide (Ctrl+H), Show, Quit (Ctrl+Q). Quit is a close request of the
  // window (NPIWindow's close path, which asks during an installation); without a window that
  // takes close requests it ends the application.
  static std::shared_ptr<kit::Menu> makeApplicationMenu(std::weak_ptr<NPIWindow> window);
};
