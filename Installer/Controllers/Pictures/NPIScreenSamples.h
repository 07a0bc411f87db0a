// NPIScreenSamples: pictures of the screens a good run never passes, for the demo and for
// anyone checking the look (launch option "--screenshots DIR", next to what NPIScreenRecorder
// saves of the run itself): the exit-or-not card over its blurred mask, the OS-support notice,
// the connection error and a failed download.
//
// Each sample is a fresh stage, a screen on a window of its own that is never shown, whose flow
// is driven through the real flow controller by an engine that answers as told, and rendered to
// DIR/sample-<name>.png. The samples store nothing: the settings file stays byte for byte as it
// was. The samples know the flow and its abstract screen only; whoever asks
// for them (the installer window's view controller) makes the stages. All of it happens in one
// call, between two turns of the main loop, so nothing of the running installer (its network
// reports, its input) reaches the samples, and nothing of the samples reaches the screen. A
// folder that cannot be written loses the pictures with one log line each. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Model/NPUpdateEngine.h"
#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Installer/Controllers/Flow/NPIScreen.h"

class NPIScreenSamples {
 public:
  // One screen for one sample; it ends (its window closes) when it is destroyed.
  class Stage {
   public:
    virtual ~Stage() = default;
    // The flow bound to the stage's screen.
    virtual NPIFlowController& flow() = 0;
    // Lays an alert card with these texts over the screen at once, as the popup window shows
    // it (the card of a real question opens on a later turn of the main loop).
    virtual void composeAlert(const NPIAlertTexts& texts) = 0;
    // Renders the stage to a PNG file; false when it could not be written.
    virtual bool saveToPNG(const std::string& path) = 0;
  };
  // A fresh stage whose flow asks engine.
  using StageMaker = std::function<std::unique_ptr<Stage>(std::shared_ptr<NPUpdateEngine> engine)>;

  // Saves every sample into folder; returns the names of the files written.
  static std::vector<std::string> saveInto(const std::string& folder, const StageMaker& makeStage);
};
