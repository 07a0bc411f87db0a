// Shared set-up of the update tests: a sandboxed installer bundle with its privileged helper, clean
// Support, Applications and temporary folders, a small feed served by an in-process HTTP
// server, and helpers that run the engine's operations to their end on the test's main loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "tests/integration/net/LocalServer.h"

namespace updatetest {

dispatch::RunLoopMainQueue& mainLoop();

// Writes a bundle folder with an Info.plist.
void makeBundle(const std::string& path, const std::string& identifier, const std::string& version,
                const std::string& executable = {});
// `zip -qry archive items...` run inside folder; the archive's path.
std::string makeZip(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& items);
// A zip with no entries at all.
std::string makeEmptyZip(const std::string& archive);
// A zip whose entries would land outside the folder it is unpacked into (one with "..", one
// absolute), beside one harmless entry: what `zip` itself never writes, so the names are
// patched in afterwards.
std::string makeEscapingZip(const std::string& archive);
// A zip whose only bad entry is an absolute path, beside one harmless entry.
std::string makeAbsolutePathZip(const std::string& archive);
std::string md5Of(const std::string& path);
std::optional<std::string> bundleVersion(const std::string& bundlePath);
bool exists(const std::string& path);
// Every item below folder, sorted, one line each: its relative path, its kind, and a file's
// bytes or a link's target (not followed). Two trees with the same listing hold the same things.
std::vector<std::string> treeListing(const std::string& folder);
// Waits until the engine's launch scripts for the bundle have ended (up to 30 s).
void waitForLaunchScripts(const std::string& bundlePath);
// Waits until the engine's launch script for the bundle has ended (up to 30 s), then
// force-quits the applications with that identifier.
void stopLaunched(const std::string& bundleIdentifier, const std::string& bundlePath);
// The build's sample Corvane.app.
std::string sampleAppBundle();
// The build's privileged helper, corvane-install-helper.
std::string installHelperProgram();
// Puts (a link to) the build's helper where an installer bundle keeps its own.
void addInstallHelper(const std::string& installerBundle);

// Files served by the fixture's server, by URL path, and paths that fail on purpose:
// "/fail/500" answers 500, "/fail/drop/<n>" announces n bytes and closes after half of them.
class FeedServer {
 public:
  FeedServer();
  std::string url(const std::string& path) const { return server_->url(path); }
  void put(const std::string& path, std::string bytes);
  // Serves the file's bytes at path.
  void putFile(const std::string& path, const std::string& file);
  // What is served at path (empty for the failing paths).
  std::string bytes(const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<nettest::LocalServer> server_;
};

// One manifest section of a package, with URL, MD5 and Bytes taken from the bytes served.
struct PackageSection {
  std::string name;
  std::string urlPath;
  std::map<std::string, std::string> extra = {};  // more items; an empty value removes the item
};

// Everything one section update run reported.
struct RunOutcome {
  std::vector<std::pair<float, foundation::Dictionary>> progress;
  foundation::Dictionary result;
  foundation::ErrorPtr error;
  bool completed = false;
  float maxProgress() const;
  std::vector<std::string> messages() const;  // "message" texts in order, "error" as "<error>"
  std::vector<std::string> resultSections() const;
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An engine with the manifest given (no retrieval) that counts instead of quitting.
  std::shared_ptr<NPUpdateHelper> engineWithManifest(const std::string& text);
  // The manifest text: the application index for this test's system, then each section with
  // "URL", "MD5" and "Bytes" of what server() serves at its path, then extra.
  std::string manifest(const std::vector<PackageSection>& sections) const;
  // Runs updateWithSections with the engine's own update list (modules included) to its end.
  RunOutcome runUpdate(const std::shared_ptr<NPUpdateHelper>& engine);
  RunOutcome runUpdate(const std::shared_ptr<NPUpdateHelper>& engine,
                       const NPSectionList& sections);

  // A zip holding a copy of the sample application, served at path; returns the archive.
  std::string serveSampleApp(const std::string& path);
  std::string applicationsFolder() const { return applications_; }
  std::string installedApp() const { return applications_ + "/Corvane.app"; }
  void useApplicationsFolder(const std::string& folder);
  // Makes the elevation program a script with this body (after "#!/bin/sh").
  void useElevationStandIn(const std::string& body);

  FeedServer& server() { return *server_; }
  std::string work() const { return work_; }

  std::atomic<int> terminations{0};

 private:
  std::unique_ptr<FeedServer> server_;
  std::string work_;
  std::string applications_;
};

}  // namespace updatetest
