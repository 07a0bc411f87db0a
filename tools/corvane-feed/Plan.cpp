// corvane-feed plan: what the installer would do with a manifest on a given system.
//
//   corvane-feed plan --manifest FILE_OR_URL [--os X.Y.Z] [--installer-version V] [--history PLIST]
//                     [--public-key KEYS] [--ca-file PEM] [--installation-id ID]
//
// Sections with a rollout window get a line "rollout SECTION: ..." each: with --installation-id,
// the day that installation gets it (the installer's "InstallationIdentifier" setting), and a
// section still held back for it is left out of the plan as the installer leaves it out.
//
// With --public-key the manifest is judged as an installer built with those keys judges it: its
// signature (FILE_OR_URL + ".sig") and expiry are reported first ("signature: ..."), and an
// untrusted manifest ends the plan with exit 1, since such an installer would not use it.
// --ca-file adds certificate authorities for an https server, as the installer's
// "UpdateCertificateAuthorityFile" setting does.
//
// A package section that offers deltas gets a line "delta SECTION: ...": the one this machine
// would download (from the installed version: its bytes and their share of the full package)
// or why it takes the full package.
//
// Uses the installer's own checks. The installed application and modules are read from the
// Applications and plug-in folders (the "ApplicationsFolder" setting and CORVANE_APPLICATIONS_DIR
// point them anywhere); the data-file versions come from --history (an update history file),
// else the user's own history. Prints the installer package it would offer, then the update
// list in order, one line per section, then a summary. The engine's error and warning lines
// (a section it cannot find, a download URL it cannot use) go to standard error as the checks
// make them, so a publisher sees them before release. Exit 0, or 1 when the manifest cannot be
// read or has no sections or a planned section's URL cannot be used, 2 on usage errors.
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPRollout.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/HttpClient.h"
#include "tools/corvane-feed/Commands.h"
#include "tools/corvane-feed/Signing.h"

namespace {

// The engine's error and warning lines, on standard error.
class StandardErrorOutput : public foundation::LogOutput {
 public:
  void write(const foundation::LogLine& line) override {
    std::lock_guard lock(mutex_);
    std::cerr << (line.flag == foundation::LogFlagError ? "error: " : "warning: ") << line.message
              << "\n";
  }
  void flush() override { std::cerr.flush(); }

 private:
  std::mutex mutex_;
};

// The run's own judgement of a package section it would install (its URL, a module's name);
// false, with the reason on standard error, when the run would fail on it.
bool checkSection(const NPINISection& section) {
  auto error = NPUpdateHelper::unusableSectionError(section);
  if (!error) return true;
  std::cerr << "error: the installer would fail (code " << error->code()
            << "): " << error->localizedDescription() << "\n";
  return false;
}

// What a section's delta offers mean on this machine: the installed version is the running
// installer's for the installer package, else the bundle's at the deployment path.
std::optional<std::string> deltaLine(const NPUpdateHelper& engine, const NPINISection& section) {
  auto offered = NPDeltaOffer::offeredVersions(section);
  if (offered.empty()) return std::nullopt;
  const auto kind = NPUpdateHelper::typeOfSection(section);
  auto installed = kind == NPSectionTypeInstallerPackage ? engine.currentVersion()
                                                         : engine.currentVersionOfPlugin(section);
  std::string offers;
  for (const auto& v : offered) offers += (offers.empty() ? "" : ", ") + v;
  if (!installed)
    return foundation::format(
        "delta %@: none, nothing installed; the full package (deltas from %@)", section.name(),
        offers);
  std::string problem;
  auto offer = NPDeltaOffer::offerOfSection(section, *installed, &problem);
  if (!offer && !problem.empty())
    return foundation::format("delta %@: unusable, %@; the full package", section.name(), problem);
  if (!offer)
    return foundation::format("delta %@: none from installed %@; the full package (deltas from %@)",
                              section.name(), *installed, offers);
  std::string share;
  if (auto bytes = section.valueForKey("Bytes"); bytes && std::atoll(bytes->c_str()) > 0) {
    char text[32];
    std::snprintf(text, sizeof text, " (%.1f %% of the package)",
                  100.0 * static_cast<double>(offer->bytes) /
                      static_cast<double>(std::atoll(bytes->c_str())));
    share = text;
  }
  return foundation::format("delta %@: from installed %@, %ld bytes%@, %@", section.name(),
                            *installed, static_cast<long>(offer->bytes), share, offer->url);
}

int usage() {
  std::cerr
      << "usage: corvane-feed plan --manifest FILE_OR_URL [--os X.Y.Z] [--installer-version V]"
         " [--history PLIST] [--public-key KEYS] [--ca-file PEM] [--installation-id ID]\n";
  return 2;
}

std::string isoTime(foundation::Date date) {
  std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

std::string line(const char* role, const NPUpdateHelper& engine, const NPINISection& section) {
  return foundation::format("%s %@ kind=%ld download=%@ deploy=%@", role, section.name(),
                            static_cast<long>(NPUpdateHelper::typeOfSection(section)),
                            engine.downloadPathForSection(section).value_or("-"),
                            engine.deploymentPathForSection(section).value_or("-"));
}

// The checks read the running installer's version from its bundle; a stand-in bundle with the
// requested version serves.
std::string standInInstallerBundle(const std::string& version) {
  std::string bundle =
      foundation::path::join(foundation::SearchPaths::temporaryDirectory(),
                             "plan-" + foundation::makeUUIDString() + "/Corvane Installer.app");
  foundation::FileManager::defaultManager().createDirectoryAtPath(bundle + "/Contents", true);
  foundation::PropertyList::writeFile(
      foundation::Value(foundation::Dictionary{
          {"CFBundleVersion", version}, {"CFBundleIdentifier", "com.norvale.corvane.installer"}}),
      bundle + "/Contents/Info.plist");
  return bundle;
}

}  // namespace

int runPlan(const FeedArguments& args) {
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || args[i].rfind("--", 0) != 0) return usage();
    options[args[i]] = args[i + 1];
  }
  for (const auto& [key, value] : options) {
    if (key != "--manifest" && key != "--os" && key != "--installer-version" &&
        key != "--history" && key != "--public-key" && key != "--ca-file" &&
        key != "--installation-id")
      return usage();
  }
  if (!options.count("--manifest")) return usage();
  std::optional<NPFeedKeys> keys;
  if (options.count("--public-key") && !(keys = publicKeysOption(options["--public-key"])))
    return 2;

  auto diagnostics = std::make_shared<StandardErrorOutput>();
  foundation::Log::addOutput(diagnostics, foundation::LogFlagError | foundation::LogFlagWarning);

  if (options.count("--os")) {
    foundation::ProcessInfo::setOperatingSystemVersionOverride(
        foundation::ProcessInfo::parseVersion(options["--os"]));
  }
  std::string standIn;
  if (options.count("--installer-version")) {
    standIn = standInInstallerBundle(options["--installer-version"]);
    foundation::Bundle::setMainBundlePath(standIn);
  }

  auto engine =
      NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString("http://127.0.0.1/"));
  // After the engine: it sets the authorities from the user's setting, which this replaces.
  if (options.count("--ca-file"))
    net::HttpClient::setAdditionalCertificateAuthorities(options["--ca-file"]);
  if (options.count("--history")) {
    auto dict = foundation::PropertyList::readDictionary(options["--history"]);
    if (!dict) {
      std::cerr << "corvane-feed: cannot read the update history " << options["--history"] << "\n";
      return 1;
    }
    NPUpdateHelper::History history;
    for (const auto& [k, v] : dict->entries())
      if (auto s = v.asString()) history[k] = *s;
    engine->setHistory(history);
  }

  const std::string& source = options["--manifest"];
  auto text = [](const foundation::Data& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
  };
  std::optional<std::string> manifest, signature, fetchedFrom;
  if (auto url = foundation::URL::URLWithString(source); url && !url->isFileURL()) {
    foundation::ErrorPtr error;
    auto body = NPUpdateHelper::downloadURL(*url, &error);
    if (!body) {
      std::cerr << "corvane-feed: cannot fetch " << source << ": "
                << foundation::format("%@", error) << "\n";
      return 1;
    }
    manifest = text(*body);
    fetchedFrom = url->absoluteString();
    if (keys) {
      auto signatureURL = foundation::URL::URLWithString(NPFeedTrust::signatureAddress(source));
      if (auto bytes =
              signatureURL ? NPUpdateHelper::downloadURL(*signatureURL, &error) : std::nullopt)
        signature = text(*bytes);
    }
  } else {
    const std::string file = url ? url->path() : source;
    auto& fm = foundation::FileManager::defaultManager();
    if (auto bytes = fm.contentsAtPath(file)) manifest = text(*bytes);
    if (auto bytes = keys ? fm.contentsAtPath(file + NPSignatureSuffix) : std::nullopt)
      signature = text(*bytes);
  }
  std::shared_ptr<NPINI> ini = NPINI::initWithString(
      manifest && NPIsValidUTF8(*manifest) ? std::string_view(*manifest) : std::string_view());
  if (ini->sections().empty()) {
    std::cerr << "corvane-feed: " << source << " has no sections; the installer would not use it\n";
    return 1;
  }
  // A feed fetched from an address is held to it, as the installer holds it; a file is not.
  if (keys && !reportSignature(*manifest, signature, *keys, fetchedFrom)) {
    std::cerr << "corvane-feed: " << source
              << " is not trusted; an installer built with these keys would not use it\n";
    return 1;
  }
  engine->setINI(ini);

  // Everything due first; then each rollout window as the given installation meets it (without
  // --installation-id nothing is held back, and the user's own identifier is left alone).
  NPRollout::setWaitDisabledOverride(true);
  auto installer = engine->checkInstallerUpdate();
  const bool served = engine->offersApplicationForSystem();
  if (!served)
    NPLogWarn("the application index offers no application for system %@",
              NPUpdateHelper::OSVersion());
  // With nothing installed the installer then shows its OS-support notice and installs nothing.
  const bool notice = engine->isSystemNotServed();
  auto list = notice ? NPSectionList() : engine->updateList();
  std::vector<std::string> rollouts;
  if (options.count("--installation-id")) {
    NPRollout::setInstallationIdentifierOverride(options["--installation-id"]);
    NPRollout::setWaitDisabledOverride(false);
  }
  auto rolloutLine = [&](const std::shared_ptr<NPINISection>& section) {
    std::string problem;
    auto window = NPRollout::windowOfSection(*section, &problem);
    if (!problem.empty()) {
      std::cerr << "warning: " << section->name() << ": " << problem
                << "; the installer ignores the window\n";
      return false;
    }
    if (!window) return false;
    if (!options.count("--installation-id")) {
      rollouts.push_back(foundation::format(
          "rollout %@: %ld day(s) from %@; give --installation-id to see one installation's day",
          section->name(), static_cast<long>(window->days), isoTime(window->start)));
      return false;
    }
    const std::string& id = options["--installation-id"];
    const bool heldBack = engine->isHeldBackByRollout(*section);
    const auto from = NPRollout::availableFrom(*window, id, section->name());
    const bool waiting = NPRollout::now().secondsSince1970 < from.secondsSince1970;
    rollouts.push_back(foundation::format(
        "rollout %@: installation %@ gets it on day %ld of %ld, from %@ (%@)", section->name(), id,
        static_cast<long>(NPRollout::dayOfWindow(id, section->name(), window->days)),
        static_cast<long>(window->days), isoTime(from),
        std::string(heldBack  ? "held back now"
                    : waiting ? "offered now: a first installation is never held back"
                              : "offered now")));
    return heldBack;
  };
  if (installer && rolloutLine(installer)) installer = nullptr;
  std::erase_if(list, rolloutLine);
  bool usable = !installer || checkSection(*installer);
  for (const auto& section : list) usable = checkSection(*section) && usable;
  foundation::Log::flush();
  if (installer)
    std::cout << line("installer", *engine, *installer) << "\n";
  else
    std::cout << "installer none\n";
  for (const auto& section : list) std::cout << line("update", *engine, *section) << "\n";
  if (installer)
    if (auto delta = deltaLine(*engine, *installer)) std::cout << *delta << "\n";
  for (const auto& section : list)
    if (auto delta = deltaLine(*engine, *section)) std::cout << *delta << "\n";
  for (const auto& rollout : rollouts) std::cout << rollout << "\n";
  std::cout << foundation::format(
      "summary: system %@, installer %@: %@; %ld section(s) to install%@\n",
      NPUpdateHelper::OSVersion(), engine->currentVersion().value_or("(no version)"),
      installer ? "installer update offered, it runs first" : std::string("no installer update"),
      static_cast<long>(list.size()),
      notice                       ? " (nothing is installed here: the installer shows its notice "
                                     "that this system is not supported)"
      : list.empty() && !installer ? " (the application is launched at once)"
                                   : "");
  if (!standIn.empty())
    foundation::FileManager::defaultManager().removeItemAtPath(
        foundation::path::deletingLastComponent(standIn));
  foundation::Log::flush();
  return usable ? 0 : 1;
}
