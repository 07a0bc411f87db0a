// The update engine as its callers see it: the operations the installer flow drives.
//
// NPUpdateHelper is the real engine; tests of the flow use a fake. Every callback runs on the
// main thread, once. Only the completion callbacks of the two update runs and the section run's
// progress callback may be empty, in which case the engine skips them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

using NPSectionList = std::vector<std::shared_ptr<NPINISection>>;

// (installer package section or null, error or null); handed to the main thread without waiting.
using NPInstallerCheckHandler =
    std::function<void(std::shared_ptr<NPINISection>, foundation::ErrorPtr)>;
// (sections to install, possibly empty; error or null; info that is always absent). The engine's
// queue waits while it runs; right after it the engine launches the application when there was
// no error and the list is empty.
using NPUpdateCheckHandler = std::function<void(const NPSectionList&, foundation::ErrorPtr,
                                                const std::optional<foundation::Dictionary>&)>;
// (error or null, a second value that is always absent).
using NPIniDownloadHandler = std::function<void(foundation::ErrorPtr, const foundation::Value&)>;
// (fraction done 0.0-1.0, info: "message" with a localized status text, or "error").
using NPProgressHandler = std::function<void(float, const std::optional<foundation::Dictionary>&)>;
// Self-update completion: (a result that is always absent, error or null).
using NPInstallerUpdateHandler =
    std::function<void(const foundation::Value&, foundation::ErrorPtr)>;
// Section run completion: (result with "sections" and maybe "error", error or null, always absent).
using NPSectionsUpdateHandler = std::function<void(const foundation::Dictionary&,
                                                   foundation::ErrorPtr, const foundation::Value&)>;

class NPUpdateEngine {
 public:
  virtual ~NPUpdateEngine() = default;
  virtual void checkInstallerUpdateWithcompletionHandler(
      NPInstallerCheckHandler completionHandler) = 0;
  virtual void checkUpdateWithcompletionHandler(NPUpdateCheckHandler completionHandler) = 0;
  virtual void downloadUpdateIniWithCompletionHandler(NPIniDownloadHandler completionHandler) = 0;
  virtual void updateInstaller(std::shared_ptr<NPINISection> installer,
                               NPProgressHandler progressHandler,
                               NPInstallerUpdateHandler completionHandler) = 0;
  virtual void updateWithSections(NPSectionList sections, NPProgressHandler progressHandler,
                                  NPSectionsUpdateHandler completionHandler) = 0;
  virtual void launchApp() = 0;
  virtual void launchInstaller() = 0;
  // True while a self-update or a section run is working.
  virtual bool updating() const = 0;
};
