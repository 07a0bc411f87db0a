// NPIScreenSamples: pictures of the screens a good run never passes, for the demo and for
// anyone checking the look (launch option "--screenshots DIR", next to what NPIScreenRecorder
// saves of the run itself): the exit-or-not card over its blurred mask, the OS-support notice,
// the connection error and a failed download.
//
// Each is the real view controller on a window of its own that is never shown, driven through
// the real flow by an engine that answers as told, and rendered to DIR/sample-<name>.png. The
// samples store nothing: the settings file stays byte for byte as it was. All of
// it happens in one call, between two turns of the main loop, so nothing of the running
// installer (its network reports, its input) reaches the samples, and nothing of the samples
// reaches the screen. A folder that cannot be written loses the pictures with one log line
// each. Main thread only.
#pragma once

#include <string>
#include <vector>

class NPIScreenSamples {
 public:
  // Saves every sample into folder; returns the names of the files written.
  static std::vector<std::string> saveInto(const std::string& folder);
};
