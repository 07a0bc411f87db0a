#include "tests/integration/update/UpdateFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "Core/Extensions/MD5.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Retry.h"
#include "Platform/System/PrivilegeElevation.h"
#include "Platform/System/RunningApplication.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using foundation::FileManager;

namespace updatetest {

dispatch::RunLoopMainQueue& mainLoop() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

void makeBundle(const std::string& path, const std::string& identifier, const std::string& version,
                const std::string& executable) {
  foundation::Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleVersion", version}};
  if (!executable.empty()) info.set("CFBundleExecutable", executable);
  fs::create_directories(path + "/Contents/MacOS");
  ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(std::move(info)),
                                                  path + "/Contents/Info.plist"));
}

std::string makeZip(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& items) {
  fs::remove(archive);
  std::string command = "cd '" + folder + "' && zip -qry '" + archive + "'";
  for (const auto& item : items) command += " '" + item + "'";
  EXPECT_EQ(testsupport::run(command), 0) << command;
  return archive;
}

std::string makeEmptyZip(const std::string& archive) {
  // The end-of-central-directory record alone.
  return testsupport::writeFile(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

std::string makeEscapingZip(const std::string& archive) {
  const std::string dir = testsupport::makeTempDir("escaping");
  testsupport::writeFile(dir + "/Icons/a.svg", "a");
  testsupport::writeFile(dir + "/xx/escaped.txt", "x");
  testsupport::writeFile(dir + "/Xtmp/absolute.txt", "y");
  makeZip(archive, dir, {"Icons/a.svg", "xx/escaped.txt", "Xtmp/absolute.txt"});
  std::string bytes = testsupport::readFile(archive);
  // Names appear in the local headers and in the central directory; lengths stay the same.
  for (auto [from, to] :
       {std::pair{"xx/escaped.txt", "../escaped.txt"}, {"Xtmp/absolute.txt", "/tmp/absolute.txt"}})
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, std::string(from).size(), to);
  return testsupport::writeFile(archive, bytes);
}

std::string makeAbsolutePathZip(const std::string& archive) {
  const std::string dir = testsupport::makeTempDir("absolute");
  testsupport::writeFile(dir + "/Icons/a.svg", "a");
  testsupport::writeFile(dir + "/Icons/Xabs.svg", "y");
  makeZip(archive, dir, {"Icons/a.svg", "Icons/Xabs.svg"});
  std::string bytes = testsupport::readFile(archive);
  // Stripped of its "/", the entry would land inside the one icon folder, so nothing but the
  // absolute-path rule refuses the archive.
  const std::string from = "Icons/Xabs.svg", to = "/Icons/abs.svg";
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    bytes.replace(at, from.size(), to);
  return testsupport::writeFile(archive, bytes);
}

std::string md5Of(const std::string& path) {
  return MD5::md5ValueOfFileAtPath(path).value_or("unreadable");
}

std::optional<std::string> bundleVersion(const std::string& bundlePath) {
  auto bundle = foundation::Bundle::bundleWithPath(bundlePath);
  return bundle ? bundle->objectForInfoDictionaryKey("CFBundleVersion") : std::nullopt;
}

bool exists(const std::string& path) {
  return FileManager::defaultManager().fileExistsAtPath(path);
}

std::vector<std::string> treeListing(const std::string& folder) {
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), folder).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status))
      lines.push_back(relative + " -> " + fs::read_symlink(it->path()).string());
    else if (fs::is_directory(status))
      lines.push_back(relative + "/");
    else if (fs::is_regular_file(status))
      lines.push_back(relative + " = " + testsupport::readFile(it->path()));
    else
      lines.push_back(relative + " (special)");
  }
  if (error) lines.push_back("(unreadable: " + error.message() + ")");
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string sampleAppBundle() {
  return CORVANE_SAMPLE_APP_BUNDLE;
}

FeedServer::FeedServer() {
  nettest::clearProxyEnvironment();
  server_ = std::make_unique<nettest::LocalServer>([this](httplib::Server& s) {
    s.Get(R"(/fail/([45]\d\d))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("server error", "text/plain");
    });
    s.Get(R"(/fail/drop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t length = std::stoul(req.matches[1]);
      res.set_content_provider(length, "application/octet-stream",
                               [length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= length / 2) return false;  // drops the connection
                                 std::string half(length / 2, 'x');
                                 sink.write(half.data(), half.size());
                                 return true;
                               });
    });
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
  });
}

void FeedServer::put(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

std::string FeedServer::bytes(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

void FeedServer::putFile(const std::string& path, const std::string& file) {
  put(path, testsupport::readFile(file));
}

float RunOutcome::maxProgress() const {
  float most = 0;
  for (const auto& p : progress) most = std::max(most, p.first);
  return most;
}

std::vector<std::string> RunOutcome::messages() const {
  std::vector<std::string> out;
  for (const auto& [value, info] : progress)
    out.push_back(info.string("message").value_or("<error>"));
  return out;
}

std::vector<std::string> RunOutcome::resultSections() const {
  std::vector<std::string> names;
  if (auto sections = result.get("sections"); sections && sections->asArray()) {
    for (const auto& v : *sections->asArray())
      names.push_back(v.asObject() ? v.asObject()->description() : "?");
  }
  return names;
}

std::string installHelperProgram() { return CORVANE_INSTALL_HELPER; }

void addInstallHelper(const std::string& installerBundle) {
  fs::create_directories(installerBundle + "/Contents/Helpers");
  fs::create_symlink(installHelperProgram(),
                     installerBundle + "/Contents/Helpers/corvane-install-helper");
}

void UpdateTest::SetUp() {
  // Retries wait milliseconds here, not the seconds of a real run.
  net::setDefaultRetryPolicy(net::RetryPolicy{3, 0.01, 60});
  auto& fm = FileManager::defaultManager();
  work_ = testsupport::makeTempDir("update");
  const std::string installer = work_ + "/Installer Apps/Corvane Installer.app";
  makeBundle(installer, NPInstallerBundleIdentifier, "1.0.0");
  addInstallHelper(installer);
  foundation::Bundle::setMainBundlePath(installer);

  useApplicationsFolder(work_ + "/Applications");
  fm.removeItemAtPath(NPUpdateHelper::supportFolder());
  for (const auto& entry : fs::directory_iterator(foundation::SearchPaths::temporaryDirectory()))
    fs::remove_all(entry.path());
  foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(
      sys::PrivilegeElevation::ElevationProgramKey);
  foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(
      NPMD5VerificationDisabledKey);
  foundation::ProcessInfo::setOperatingSystemVersionOverride(
      foundation::OperatingSystemVersion{10, 15, 7});
  server_ = std::make_unique<FeedServer>();
}

void waitForLaunchScripts(const std::string& bundlePath) {
  auto scriptRuns = [&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string cmdline = testsupport::readFile(entry.path() / "cmdline");
      if (cmdline.rfind(std::string("/bin/bash\0-c\0", 13), 0) == 0 &&
          cmdline.find(bundlePath) != std::string::npos)
        return true;
    }
    return false;
  };
  // A script that is still being started (the engine's detached start returns before the
  // script runs) is waited for as well.
  for (int i = 0; i < 600 && (scriptRuns() || detachedStartInProgress()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void stopLaunched(const std::string& bundleIdentifier, const std::string& bundlePath) {
  // The launch script starts the application again until it has seen it run, so it is let
  // finish first: ended too early, the application would come back after the test.
  waitForLaunchScripts(bundlePath);
  NPUpdateHelper::terminateWithBundleId(bundleIdentifier, bundlePath);
}

void UpdateTest::TearDown() {
  if (terminations > 0 && exists(installedApp() + "/Contents/MacOS/Corvane"))
    stopLaunched(NPApplicationBundleIdentifier, installedApp());
  // Only what this suite started: the user's own applications and installers elsewhere (and
  // other suites' sandboxes) are left alone. The whole sandbox, not only this test's folder: an
  // application still running when an update swapped its bundle out runs from the temporary
  // folder the old bundle went to.
  endProcessesRunningBelow(testsupport::sandboxRoot());
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(NPApplicationsFolderKey);
  defaults->removeObjectForKey(sys::PrivilegeElevation::ElevationProgramKey);
  defaults->removeObjectForKey(NPMD5VerificationDisabledKey);
  foundation::ProcessInfo::setOperatingSystemVersionOverride(std::nullopt);
  server_.reset();
}

void UpdateTest::useApplicationsFolder(const std::string& folder) {
  applications_ = folder;
  fs::create_directories(folder);
  foundation::UserDefaults::standardUserDefaults()->setObject(NPApplicationsFolderKey, folder);
}

void UpdateTest::useElevationStandIn(const std::string& body) {
  const std::string script =
      testsupport::writeFile(work_ + "/elevate", "#!/bin/sh\n" + body + "\n");
  ::chmod(script.c_str(), 0755);
  foundation::UserDefaults::standardUserDefaults()->setObject(
      sys::PrivilegeElevation::ElevationProgramKey, script);
}

std::shared_ptr<NPUpdateHelper> UpdateTest::engineWithManifest(const std::string& text) {
  auto engine = NPUpdateHelper::initWithUpdateURL(
      foundation::URL::URLWithString(server_->url("/update_mac.ini")));
  engine->setTerminateHandler([this] { ++terminations; });
  engine->setINI(NPINI::initWithString(text));
  return engine;
}

std::string UpdateTest::manifest(const std::vector<PackageSection>& sections) const {
  std::string text;
  for (const auto& s : sections) {
    if (s.name.rfind(NPApplicationPackagePrefix, 0) == 0)
      text += "[Mac_Application]\nLatestVersion_10.15=" + s.name + "\n";
  }
  for (const auto& s : sections) {
    const std::string body = server_->bytes(s.urlPath);
    foundation::MD5Digest digest;
    digest.update(body.data(), body.size());
    std::map<std::string, std::string> items{
        {"URL", server_->url(s.urlPath)},
        {"MD5", foundation::MD5Digest::hexString(digest.finish())},
        {"Bytes", std::to_string(body.size())}};
    for (const auto& [key, value] : s.extra) items[key] = value;
    text += "[" + s.name + "]\n";
    for (const auto& [key, value] : items)
      if (!value.empty()) text += key + "=" + value + "\n";
  }
  return text;
}

RunOutcome UpdateTest::runUpdate(const std::shared_ptr<NPUpdateHelper>& engine) {
  return runUpdate(engine, engine->updateList());
}

RunOutcome UpdateTest::runUpdate(const std::shared_ptr<NPUpdateHelper>& engine,
                                 const NPSectionList& sections) {
  auto outcome = std::make_shared<RunOutcome>();
  engine->updateWithSections(
      sections,
      [outcome](float progress, const std::optional<foundation::Dictionary>& info) {
        EXPECT_TRUE(dispatch::MainQueue::main().isMainThread());
        outcome->progress.emplace_back(progress, info.value_or(foundation::Dictionary()));
      },
      [outcome](const foundation::Dictionary& result, foundation::ErrorPtr error,
                const foundation::Value& extra) {
        EXPECT_TRUE(dispatch::MainQueue::main().isMainThread());
        EXPECT_TRUE(extra.isNull());
        EXPECT_FALSE(outcome->completed) << "completion called twice";
        outcome->result = result;
        outcome->error = error;
        outcome->completed = true;
      });
  EXPECT_TRUE(mainLoop().runUntil([&] { return outcome->completed; }, std::chrono::seconds(60)));
  return *outcome;
}

std::string UpdateTest::serveSampleApp(const std::string& path) {
  const std::string folder = testsupport::makeTempDir("app");
  FileManager::defaultManager().copyItemAtPath(sampleAppBundle(), folder + "/Corvane.app");
  std::string archive = makeZip(folder + "/app.zip", folder, {"Corvane.app"});
  server_->putFile(path, archive);
  return archive;
}

}  // namespace updatetest
