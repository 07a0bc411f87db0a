#include "Installer/NPIAppDelegate.h"

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Installer/Controllers/ViewControllers/NPIViewController.h"
#include "Installer/NPIWindow.h"
#include "Installer/Shell/NPIShell.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Kit/Menu.h"
#include "Platform/Kit/Screen.h"

namespace {

constexpr const char* kClassName = "NPIAppDelegate";

// Without a main screen the result is an all-zero rectangle, which callers use in their arithmetic
// like any other.
NPIRect visibleFrameOfMainScreen() {
  auto screen = kit::Screen::mainScreen();
  if (!screen) return {};
  const kit::Rect v = screen->visibleFrame();
  return {v.x(), v.y(), v.width(), v.height()};
}

}  // namespace

NPIAppDelegate::NPIAppDelegate(ViewControllerFactory makeViewController)
    : makeViewController_(std::move(makeViewController)) {
  // Calling an empty std::function throws, so the default goes in here and the launch code can
  // call the factory unchecked.
  if (!makeViewController_) makeViewController_ = [] { return NPIViewController::init(); };
}

// Answers a copy taken under the lock, so the caller's window stays alive even if setWindow
// replaces it meanwhile.
std::shared_ptr<NPIWindow> NPIAppDelegate::window() const {
  std::lock_guard lock(windowMutex_);
  return window_;
}

void NPIAppDelegate::setWindow(std::shared_ptr<NPIWindow> window) {
  std::lock_guard lock(windowMutex_);
  window_ = std::move(window);
}

void NPIAppDelegate::setupLogging() {
  NPIShell::setupLogging();
}

void NPIAppDelegate::placeWindowTopRight() {
  auto w = window();
  const kit::Size size = w ? w->frame().size : kit::Size();
  const NPIPoint origin = NPIShell::topRightOrigin(
      size.width, size.height, visibleFrameOfMainScreen(), kit::Menu::menuBarHeight());
  if (w) w->setFrameOrigin({origin.x, origin.y});
}

// ---- Launch ----------------------------------------------------------------------------------

void NPIAppDelegate::applicationWillFinishLaunching() {
  const auto version =
      foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(NPBundleVersionKey);
  setupLogging();
  NPLogError("%@ Corvane installer will finish launching with version:%@", "Taven", version);

  const std::vector<std::string> arguments = foundation::ProcessInfo::arguments();
  NPLogError("%@ start parameters %@", kClassName, arguments);
  const auto origins = NPIShell::windowOriginsFromArguments(arguments);
  for (const auto& origin : origins) {
    NPLogError("%@ location: %@", kClassName, arguments);
    if (auto w = window()) w->setFrameOrigin({origin.x, origin.y});
  }
  // A relaunched installer carries its first run's launch date along.
  if (!origins.empty()) return;
  placeWindowTopRight();
  // The launch date is taken now and written once the window's first frame is on the screen:
  // writing rereads and rewrites the settings file, and nothing before that frame reads it.
  const foundation::Date launched = foundation::Date::now();
  auto recordLaunch = [launched] {
    foundation::UserDefaults::standardUserDefaults()->setDate(NPInstallerLastLaunchDateKey,
                                                              launched);
  };
  if (auto w = window()) {
    w->performAfterFirstFrame(recordLaunch);
  } else {
    recordLaunch();
  }
}

void NPIAppDelegate::applicationDidFinishLaunching() {
  // Registered before this method touches the engine or makes the controller, so whatever they
  // read from then on already has its default values.
  registerDefaultSettings();
  connectEngine();

  auto w = window();
  if (w) w->setStyleMask(w->styleMask() & ~kit::WindowStyleMask::resizable);
  viewController_ = makeViewController_();
  // The folder is read once, here; setting it after launching has no effect on the controller. It
  // has to reach the controller before the view is shown, or the first screens could be missed.
  if (screenshots_) viewController_->recordScreensInto(*screenshots_);
  if (w) {
    w->contentView()->addSubview(viewController_->view());
    w->makeKeyAndOrderFront();
  }
  // Also after an origin from the launch arguments: the window always ends up top right.
  placeWindowTopRight();
  localizeApplicationMenu();
}

void NPIAppDelegate::registerDefaultSettings() {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  // A missing or unreadable property list is passed over silently and the launch goes on without
  // registered defaults.
  if (auto path = foundation::Bundle::mainBundle()->pathForResource("PlexoUserDefaults", "plist")) {
    if (auto registered = foundation::PropertyList::readDictionary(*path))
      defaults->registerDefaults(*registered);
  }
  defaults->synchronize();
}

// The engine quits through the application and asks the window where it stands, for the
// arguments it hands to the application and to a relaunched installer.
void NPIAppDelegate::connectEngine() {
  auto engine = NPUpdateHelper::sharedInstance();
  NPUpdateHelper::setWindowLayerVersionNumber(kit::Application::kitVersionNumber());
  std::weak_ptr<NPIWindow> weakWindow = window();
  // The callbacks hold the window weakly so that the engine does not prolong its life. Once it is
  // gone, this one answers no origin at all.
  engine->setWindowOriginProvider([weakWindow]() -> std::optional<std::pair<double, double>> {
    auto w = weakWindow.lock();
    if (!w) return std::nullopt;
    return std::pair{w->frame().x(), w->frame().y()};
  });
  // Measured on every call, so a resized window or a changed screen is taken into account. With
  // the window gone, its width and height keep the structure's initial values while the screen's
  // values are still filled in.
  engine->setRelaunchGeometryProvider([weakWindow] {
    NPUpdateHelper::RelaunchGeometry geometry;
    if (auto w = weakWindow.lock()) {
      geometry.windowWidth = w->frame().width();
      geometry.windowHeight = w->frame().height();
    }
    const NPIRect v = visibleFrameOfMainScreen();
    geometry.visibleX = v.x;
    geometry.visibleY = v.y;
    geometry.visibleWidth = v.width;
    geometry.visibleHeight = v.height;
    geometry.menuBarHeight = kit::Menu::menuBarHeight();
    return geometry;
  });
  // Termination has to happen on the main thread. Called there, the handler terminates at once;
  // from another thread it queues the request and returns before the application has quit.
  engine->setTerminateHandler([] {
    auto& queue = dispatch::MainQueue::main();
    if (queue.isMainThread()) {
      kit::Application::shared().terminate();
    } else {
      queue.async([] { kit::Application::shared().terminate(); });
    }
  });
}

void NPIAppDelegate::localizeApplicationMenu() {
  auto menu = kit::Application::shared().mainMenu();
  auto appItem = menu ? menu->itemAtIndex(0) : nullptr;
  if (!appItem || !appItem->submenu()) return;
  const auto& submenu = appItem->submenu();
  // Items are found by position, so this table must follow the menu's order; position 2 keeps its
  // title. A position without an item is skipped.
  const std::pair<std::size_t, const char*> titles[] = {{0, "Hide"}, {1, "Show"}, {3, "IDS_QUIT"}};
  for (const auto& [index, key] : titles) {
    if (auto item = submenu->itemAtIndex(index)) item->setTitle(NPLocalizedString(key));
  }
}
