#include "Installer/Interface/NPIMainInterface.h"

#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"

// Hide, Show, a separator, Quit: the delegate titles items 0, 1 and 3 in the user's language.
std::shared_ptr<kit::Menu> NPIMainInterface::makeApplicationMenu(std::weak_ptr<NPIWindow> window) {
  auto& app = kit::Application::shared();
  auto items = std::make_shared<kit::Menu>("Corvane Installer");
  auto hide = std::make_shared<kit::MenuItem>(
      "Hide", [&app](kit::MenuItem&) { app.hide(); }, "h");
  hide->setKeyEquivalentModifierMask(kit::ModifierFlag::command);
  items->addItem(hide);
  items->addItem(std::make_shared<kit::MenuItem>("Show", [&app](kit::MenuItem&) { app.unhide(); }));
  items->addItem(kit::MenuItem::separatorItem());
  // Quitting is closing the one window: during an installation it asks first.
  auto quit = std::make_shared<kit::MenuItem>(
      "Quit",
      [&app, window](kit::MenuItem&) {
        auto shown = window.lock();
        if (shown && shown->handlesCloseRequests())
          shown->performClose();
        else
          app.terminate();
      },
      "q");
  quit->setKeyEquivalentModifierMask(kit::ModifierFlag::command);
  items->addItem(quit);

  auto appItem = std::make_shared<kit::MenuItem>("Corvane Installer");
  appItem->setSubmenu(items);
  auto menu = std::make_shared<kit::Menu>();
  menu->addItem(appItem);
  return menu;
}

NPIMainInterface NPIMainInterface::load(std::shared_ptr<NPIAppDelegate> delegate) {
  NPIMainInterface interface;
  // Borderless; resizable until the delegate takes that away once the content is in place.
  interface.window = std::make_shared<NPIWindow>(kWindowFrame, kit::WindowStyleMask::resizable);
  interface.mainMenu = makeApplicationMenu(interface.window);
  interface.window->setTitle(NPLocalizedString("IDS_INSTALLER_WINDOW_TITLE"));
  interface.delegate = delegate ? std::move(delegate) : std::make_shared<NPIAppDelegate>();
  interface.delegate->setWindow(interface.window);
  return interface;
}
