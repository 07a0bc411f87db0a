// NPIAppDelegate: the windowed installer's start-up. Before the first event it sets up
// logging, reads the launch arguments and places the window; after launching it registers the
// default settings, creates the update engine and hands it the window's geometry and the way
// to quit, installs the main view controller in the window, shows the window in the top-right
// corner of the main screen and titles the application menu. From then on the flow controller
// drives everything; the delegate only holds the window and the controller for the life of the
// process.
//
// Main thread only, in the order the application sends the launch notifications.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Kit/Application.h"

class NPIViewController;
class NPIWindow;

class NPIAppDelegate : public kit::ApplicationDelegate {
 public:
  using ViewControllerFactory = std::function<std::shared_ptr<NPIViewController>()>;

  // The factory makes the main view controller in applicationDidFinishLaunching; the default
  // is the installer's own (NPIViewController::init).
  explicit NPIAppDelegate(ViewControllerFactory makeViewController = {});

  std::shared_ptr<NPIWindow> window() const;
  void setWindow(std::shared_ptr<NPIWindow> window);
  const std::shared_ptr<NPIViewController>& viewController() const { return viewController_; }
  // A folder that receives a picture of every screen the window passes (absent: none).
  void setScreenshotFolder(std::optional<std::string> folder) { screenshots_ = std::move(folder); }

  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override {}
  void setupLogging();

  // The window's top-right corner 24 points in from the main screen's visible frame, below the
  // menu bar.
  void placeWindowTopRight();

 private:
  void registerDefaultSettings();
  void connectEngine();
  void localizeApplicationMenu();

  ViewControllerFactory makeViewController_;
  mutable std::mutex windowMutex_;
  std::shared_ptr<NPIWindow> window_;
  std::shared_ptr<NPIViewController> viewController_;
  std::optional<std::string> screenshots_;
};
