// NPIScreenRecorder: keeps a picture of every screen the installer window passes, for the demo
// and for anyone checking the look of a run (launch option "--screenshots DIR").
//
// The view controller reports each change of what is shown with a signature of the whole
// screen; once the change is complete (on the next turn of the main loop, so that the several
// element changes of one step make one screen), the window is rendered to
// DIR/NN-<name>.png, NN counting from 01. A screen equal to the one saved last is not saved
// again; progress values and the indicator's frames are not part of a screen. The screen shown
// when the application quits is saved too. A folder that
// cannot be written loses the pictures with one log line each, nothing else. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class Window;
}

class NPIScreenRecorder : public std::enable_shared_from_this<NPIScreenRecorder> {
 public:
  using WindowProvider = std::function<kit::Window*()>;

  NPIScreenRecorder(std::string folder, WindowProvider window);

  void screenDidChange(std::string signature, std::string name);
  // Saves a change that is still waiting for its turn now (the application is quitting and
  // there will be no next turn).
  void saveNow() { save(); }

  // "Checking for updates…" -> "checking-for-updates": lower-case letters and digits, every
  // other run of characters one hyphen, at most 48 characters.
  static std::string fileNameStem(const std::string& text);
  // The name of the screen showing message, the same in every language: the message area's
  // texts have fixed names ("IDS_INSTALLER_DOWNLOADING" -> "downloading"; a text filled in from
  // a format matches the format's own words); any other text is named by fileNameStem.
  static std::string messageStem(const std::string& message);
  int savedCount() const { return saved_; }

 private:
  void save();

  std::string folder_;
  WindowProvider window_;
  std::optional<std::string> pendingSignature_;
  std::string pendingName_;
  std::optional<std::string> savedSignature_;
  bool scheduled_ = false;
  int saved_ = 0;
};
