// corvane-feed build DIR DESCRIPTION [--output FILE] [--sign KEY...] [--feed-url URL]
// [--expires DATE]: writes the manifest for a folder of packages.
//
// The description names each package file of DIR and what it is; the manifest's "URL", "MD5",
// "Bytes" and "LatestVersion" come from the files themselves: URL = base address + file name,
// MD5 and Bytes of the exact bytes, and for the installer, application and module packages the
// version is the CFBundleVersion of the bundle the zip holds (the first top-level item, as the
// installer takes it). Format (README, "Publishing a feed"):
//
//   base-url URL
//   installer FILE for=V[,V...] [os=All|X.Y;X.Y] [version=V] [previous=OLD.zip[,OLD.zip...]]
//   application FILE os=X.Y[,X.Y...] [version=V] [previous=OLD.zip[,OLD.zip...]]
//   module FILE [name=N] [version=V] [previous=OLD.zip[,OLD.zip...]]
//   device-xml | device-icons | smart-cards | notification-cards FILE version=V
//
// previous= names earlier releases of the same bundle (files in DIR): for each, a delta from it
// to this package is written beside the package ("FILE-without-.zip.from-OLDVERSION.delta") and
// the section gets "TreeSHA256" (the digest of the new bundle's tree) and, per old version V,
// "Delta_V" (its URL), "DeltaBytes_V" and "DeltaSHA256_V" (App/Model/NPDeltaOffer.h). Installers
// without deltas ignore those keys.
//
// Every package line also takes rollout=DAYS ("7d"), and --rollout DAYS gives it to the lines
// without one: the section then carries "RolloutStart" (the moment of the build, UTC) and
// "RolloutDays", and installers see it spread over those days (App/Model/NPRollout.h).
//
// --sign KEY (a private key file of `corvane-feed keygen`) adds "SHA256" to every package
// section and writes the detached signature of the manifest's exact bytes beside it (FILE.sig);
// given more than once (a key rotation), FILE.sig holds one line per key. A signed manifest
// opens with "[Feed]": "Signed=" (now) and "Address=" (--feed-url, by default the base address
// and the manifest's file name), so installers refuse an older feed and one copied to another
// address. --expires DATE (an ISO date or UTC time) adds "Expires=DATE" to "[Feed]"; signing
// without it warns. Everything in "[Feed]" is covered by the signature like every other line.
//
// Exit 0 when the manifest was written, 1 on a problem with the description or a package,
// 2 on usage.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <sstream>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPINI.h"
#include "App/Model/NPRollout.h"
#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/MD5.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Signature.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Delta/DeltaWriter.h"
#include "tools/corvane-feed/Commands.h"
#include "tools/corvane-feed/Signing.h"

namespace path = foundation::path;

namespace {

// Carries each problem found while reading the description or packing a file up to runBuild, which
// prints the message after the description's path and exits 1. It does not derive from
// std::exception, so a handler for that type would not catch it.
struct FeedError {
  std::string message;
};

// One line of the description. The line number counts physical lines from 1, blank and comment
// lines included, so that fail() points at the place an editor shows.
struct Entry {
  int line = 0;
  std::string kind;
  std::string file;
  std::map<std::string, std::string> options;

  // Absent and empty are different: "os=" is present with an empty value, so a caller's value_or
  // default applies only when the key was not written at all.
  std::optional<std::string> option(const std::string& key) const {
    auto it = options.find(key);
    return it == options.end() ? std::nullopt : std::optional(it->second);
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw FeedError{"line " + std::to_string(line) + ": " + what};
  }
};

struct Description {
  std::string baseURL;
  std::vector<Entry> entries;
};

// Kinds that name a package file. A kind added here also needs a branch in ManifestWriter::add,
// or, for a data file, an entry in its kSections map and in the list that text() walks.
const std::vector<std::string> kKinds = {"installer",         "application",  "module",
                                         "device-xml",        "device-icons", "smart-cards",
                                         "notification-cards"};

// The options each kind takes.
const std::map<std::string, std::vector<std::string>> kOptions = {
    {"installer", {"for", "os", "version", "rollout", "previous"}},
    {"application", {"os", "version", "rollout", "previous"}},
    {"module", {"name", "version", "rollout", "previous"}},
    {"device-xml", {"version", "rollout"}},
    {"device-icons", {"version", "rollout"}},
    {"smart-cards", {"version", "rollout"}},
    {"notification-cards", {"version", "rollout"}}};

// "7d" or "7": the days of a rollout window, 1 to 365; absent when the text is neither.
std::optional<int> rolloutDays(std::string text) {
  if (text.ends_with('d')) text.pop_back();
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int days = std::stoi(text);
  return days >= 1 && days <= 365 ? std::optional(days) : std::nullopt;
}

std::string utcTimeText(foundation::Date date) {
  std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item + "=";
  return out;
}

// One or more decimal numbers joined by dots: what every version comparison reads in full.
bool isDottedVersion(const std::string& text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' ? text[i - 1] == '.' : !std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// A system version as the installer writes its own: major.minor, two decimal numbers.
bool isSystemVersion(const std::string& text) {
  return isDottedVersion(text) && std::count(text.begin(), text.end(), '.') == 1;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Empty parts are dropped: "10.9,,10.10," gives two items and an empty text gives none. The
// application branch of add() relies on the latter to notice a missing os=.
std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Values that the installer could never use, refused before any package is read.
void checkOptionValues(const Entry& entry) {
  if (auto rollout = entry.option("rollout"); rollout && !rolloutDays(*rollout))
    entry.fail("rollout=" + *rollout + " is no number of days from 1 to 365 (such as 7d)");
  if (auto version = entry.option("version"); version && !isDottedVersion(*version))
    entry.fail("version=" + *version + " is no version (decimal numbers joined by dots)");
  if (entry.kind == "installer") {
    auto running = entry.option("for");
    if (!running || splitList(*running, ',').empty())
      entry.fail("installer needs for=V[,V...]: the running installer builds it is offered to");
    for (const auto& v : splitList(*running, ','))
      if (!isDottedVersion(v)) entry.fail("for=" + v + " is no installer version");
    if (auto os = entry.option("os"); os && *os != "All") {
      auto systems = splitList(*os, ';');
      if (systems.empty()) entry.fail("os= needs All or X.Y[;X.Y...]");
      for (const auto& system : systems)
        if (!isSystemVersion(system))
          entry.fail("os=" + system + " is no system version (major.minor, such as 6.5)");
    }
  }
  if (entry.kind == "application") {
    for (const auto& system : splitList(entry.option("os").value_or(""), ','))
      if (!isSystemVersion(system))
        entry.fail("os=" + system + " is no system version (major.minor, such as 6.5)");
  }
}

Description readDescription(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw FeedError{"cannot read " + file};
  Description d;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    auto w = words(text);
    if (w.empty()) continue;
    Entry entry{number, w[0], w.size() > 1 ? w[1] : std::string(), {}};
    if (entry.kind == "base-url") {
      if (w.size() != 2) entry.fail("base-url takes one address");
      d.baseURL = w[1];
      if (d.baseURL.back() != '/') d.baseURL += '/';
      continue;
    }
    if (std::find(kKinds.begin(), kKinds.end(), entry.kind) == kKinds.end())
      entry.fail("unknown kind \"" + entry.kind + "\"");
    if (entry.file.empty()) entry.fail(entry.kind + " needs a file name");
    for (std::size_t i = 2; i < w.size(); ++i) {
      auto eq = w[i].find('=');
      if (eq == std::string::npos || eq == 0)
        entry.fail("expected key=value, found \"" + w[i] + "\"");
      const std::string key = w[i].substr(0, eq);
      const auto& allowed = kOptions.at(entry.kind);
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
        entry.fail("unknown option \"" + key + "\" for " + entry.kind + " (it takes " +
                   joined(allowed) + ")");
      if (entry.options.count(key)) entry.fail("option \"" + key + "\" given twice");
      entry.options[key] = w[i].substr(eq + 1);
    }
    checkOptionValues(entry);
    d.entries.push_back(std::move(entry));
  }
  if (d.baseURL.empty()) throw FeedError{"the description has no base-url line"};
  return d;
}

// The file's URL: the base address and the file's path, each byte outside the unreserved set
// percent-encoded ("/" between folders kept).
std::string fileURL(const std::string& base, const std::string& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = base;
  // The bytes are taken as unsigned: a negative char would be invalid for isalnum and would give a
  // negative index into kHex.
  for (unsigned char c : file) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High half first, then low: "+" is 0x2B, so 0x2B >> 4 = 2 and 0x2B & 15 = 11 give "%2B". A
      // multi-byte UTF-8 character becomes one such triple per byte.
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The bundle a zip package holds, unpacked and judged as the installer unpacks and judges it
// (one top-level item, a real folder, the bundle identifier the kind needs); absent for the
// device icons, which hold a plain folder.
// With keep, the unpacked folder stays for the caller (who removes it: the bundle's parent).
std::shared_ptr<foundation::Bundle> checkedPackage(const Entry& entry, const std::string& archive,
                                                   NPPackageKind kind, bool keep = false) {
  foundation::ErrorPtr error;
  auto items = NPUpdateHelper::unzip(archive, &error);
  if (!items)
    entry.fail("cannot unpack " + path::lastComponent(archive) + ": " + error->description());
  std::shared_ptr<foundation::Bundle> bundle;
  error = NPUpdateHelper::checkUnpackedPackage(*items, kind, archive);
  if (!error && kind != NPPackageKind::DeviceIcons)
    bundle = foundation::Bundle::bundleWithPath(items->front());
  if (!items->empty() && (!keep || !bundle))
    foundation::FileManager::defaultManager().removeItemAtPath(
        path::deletingLastComponent(items->front()));
  if (error)
    entry.fail(path::lastComponent(archive) + ": every installer would refuse it: " +
               error->userInfo()
                   .string(foundation::NSLocalizedFailureReasonErrorKey)
                   .value_or(error->description()));
  if (!bundle && kind != NPPackageKind::DeviceIcons)
    entry.fail(entry.file + " does not hold a bundle as its first top-level item");
  return bundle;
}

// The work is started on threads of its own where a thread can be had, else done when it is
// waited for.
constexpr auto kOwnThread = std::launch::async | std::launch::deferred;

// Unpacked folders removed on threads of their own while the build goes on (a folder of a
// gigabyte takes about a second to remove); each removal is waited for when this goes.
class Removals {
 public:
  Removals() = default;
  Removals(const Removals&) = delete;
  Removals& operator=(const Removals&) = delete;
  ~Removals() {
    for (auto& removal : pending_) removal.wait();
  }
  void remove(const std::string& folder) noexcept {
    auto removeIt = [folder] {
      foundation::FileManager::defaultManager().removeItemAtPath(folder);
    };
    try {
      pending_.push_back(std::async(kOwnThread, removeIt));
    } catch (const std::exception&) {
      removeIt();  // no thread to be had: removed here and now
    }
  }

 private:
  std::vector<std::future<void>> pending_;
};

// An earlier release of a line's package, unpacked and judged on a thread of its own while the
// line's own package is: what it found (or the FeedError it threw) is taken in the line's order,
// and a result nobody took is removed.
class Prefetched {
 public:
  Prefetched(const Entry& entry, std::string archive, NPPackageKind kind, Removals& removals)
      : removals_(removals),
        future_(std::async(kOwnThread, [&entry, archive = std::move(archive), kind] {
          return checkedPackage(entry, archive, kind, true);
        })) {}
  Prefetched(const Prefetched&) = delete;
  Prefetched& operator=(const Prefetched&) = delete;
  ~Prefetched() {
    // Work that never started (no thread was to be had) is not done for nothing.
    if (!future_.valid() ||
        future_.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
      return;
    try {
      if (auto bundle = future_.get())
        removals_.remove(path::deletingLastComponent(bundle->bundlePath()));
    } catch (const FeedError&) {
      // checkedPackage removed what it unpacked before it threw.
    }
  }
  std::shared_ptr<foundation::Bundle> take() { return future_.get(); }

 private:
  Removals& removals_;
  std::future<std::shared_ptr<foundation::Bundle>> future_;
};

class ManifestWriter {
 public:
  ManifestWriter(std::string dir, std::string baseURL, bool withSHA256)
      : dir_(std::move(dir)), baseURL_(std::move(baseURL)), withSHA256_(withSHA256) {}

  // A rollout window for every package line without rollout= of its own, starting now.
  void setDefaultRollout(std::optional<int> days) { defaultRollout_ = days; }

  void add(const Entry& entry) {
    if (entry.file.front() == '/' || entry.file == ".." || entry.file.starts_with("../") ||
        entry.file.find("/../") != std::string::npos || entry.file.ends_with("/.."))
      entry.fail("file names are relative to the package folder: " + entry.file);
    const std::string file = path::join(dir_, entry.file);
    auto& fm = foundation::FileManager::defaultManager();
    if (!fm.isRegularFile(file)) entry.fail("no package file " + file);
    // The package's digests are taken while its bundle and its earlier releases are unpacked.
    auto digests = std::async(kOwnThread, foundation::PackageDigests::ofFileAtPath, file);

    if (entry.kind == "installer") {
      auto earlier = prefetch(entry, NPPackageKind::Installer);
      auto bundle = checkedPackage(entry, file, NPPackageKind::Installer, true);
      Unpacked unpacked(bundle, removals_);
      std::string version = versionOf(entry, bundle);
      std::string section = std::string(NPInstallerPackagePrefix) + version;
      for (const auto& running : splitList(entry.option("for").value_or(""), ',')) {
        claim(entry, "installer build " + running, installerBuilds_);
        installerIndex_.push_back(running + "=" + section);
      }
      auto offers = deltas(entry, *bundle, version, earlier);
      installer_ += package(entry, section, file, digests.get(), version,
                            {"OSSupport=" + entry.option("os").value_or("All")}, offers);
    } else if (entry.kind == "application") {
      auto earlier = prefetch(entry, NPPackageKind::Application);
      auto bundle = checkedPackage(entry, file, NPPackageKind::Application, true);
      Unpacked unpacked(bundle, removals_);
      std::string version = versionOf(entry, bundle);
      std::string section = std::string(NPApplicationPackagePrefix) + version;
      auto systems = splitList(entry.option("os").value_or(""), ',');
      if (systems.empty()) entry.fail("application needs os=X.Y[,X.Y...]");
      for (const auto& system : systems) {
        claim(entry, "system " + system, systems_);
        applicationIndex_.push_back("LatestVersion_" + system + "=" + section);
      }
      auto offers = deltas(entry, *bundle, version, earlier);
      application_ += package(entry, section, file, digests.get(), version, {}, offers);
    } else if (entry.kind == "module") {
      auto earlier = prefetch(entry, NPPackageKind::Module);
      auto bundle = checkedPackage(entry, file, NPPackageKind::Module, true);
      Unpacked unpacked(bundle, removals_);
      std::string version = versionOf(entry, bundle);
      std::string name = entry.option("name").value_or(
          path::deletingExtension(path::lastComponent(bundle->bundlePath())));
      if (!NPUpdateHelper::isUsableModuleName(name) || name.find('_') != std::string::npos)
        entry.fail("a module name must be one folder name without \"_\": " + name);
      claim(entry, "module " + name + " " + version, moduleVersions_);
      auto offers = deltas(entry, *bundle, version, earlier);
      modules_ += package(entry, std::string(NPModulePrefix) + name + "_" + version, file,
                          digests.get(), version, {}, offers);
    } else {
      auto version = entry.option("version");
      if (!version)
        entry.fail(entry.kind + " needs version=V (data files carry no version of their own)");
      static const std::map<std::string, const char*> kSections = {
          {"device-xml", NPDeviceXMLSectionName},
          {"device-icons", NPDeviceIconSectionName},
          {"smart-cards", NPSmartCardsSectionName},
          {"notification-cards", NPNotificationCardsSectionName}};
      claim(entry, entry.kind, dataKinds_);
      if (entry.kind == "device-icons") checkedPackage(entry, file, NPPackageKind::DeviceIcons);
      data_[entry.kind] =
          package(entry, kSections.at(entry.kind), file, digests.get(), *version, {});
    }
  }

  std::string text() const {
    std::string out;
    if (!installerIndex_.empty()) out += section(NPInstallerSectionName, installerIndex_);
    out += installer_;
    if (!applicationIndex_.empty()) out += section(NPApplicationSectionName, applicationIndex_);
    out += application_ + modules_;
    for (const char* kind : {"device-xml", "device-icons", "smart-cards", "notification-cards"})
      if (auto it = data_.find(kind); it != data_.end()) out += it->second;
    return out;
  }

 private:
  // An unpacked package's folder, removed when the line is done with it.
  struct Unpacked {
    Unpacked(const std::shared_ptr<foundation::Bundle>& bundle, Removals& removals)
        : folder(path::deletingLastComponent(bundle->bundlePath())), removals(removals) {}
    ~Unpacked() { removals.remove(folder); }
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    std::string folder;
    Removals& removals;
  };

  // The earlier releases previous= names, each started unpacking on a thread of its own (by
  // position in the list; absent where the name is refused or no file, which deltas() reports
  // in the line's order).
  std::vector<std::unique_ptr<Prefetched>> prefetch(const Entry& entry, NPPackageKind kind) {
    std::vector<std::unique_ptr<Prefetched>> earlier;
    for (const auto& old : splitList(entry.option("previous").value_or(""), ',')) {
      const std::string file = path::join(dir_, old);
      const bool usable = !old.starts_with('/') && old != ".." && !old.starts_with("../") &&
                          old.find("/../") == std::string::npos && !old.ends_with("/..") &&
                          foundation::FileManager::defaultManager().isRegularFile(file);
      earlier.push_back(usable ? std::make_unique<Prefetched>(entry, file, kind, removals_)
                               : nullptr);
    }
    return earlier;
  }

  static std::string checkedFileName(const Entry& entry, const std::string& file) {
    if (file.front() == '/' || file == ".." || file.starts_with("../") ||
        file.find("/../") != std::string::npos || file.ends_with("/.."))
      entry.fail("file names are relative to the package folder: " + file);
    return file;
  }

  // For each previous= release: the delta from it to the bundle, written beside the package,
  // and the section's lines that offer it.
  std::vector<std::string> deltas(const Entry& entry, const foundation::Bundle& bundle,
                                  const std::string& version,
                                  std::vector<std::unique_ptr<Prefetched>>& earlier) {
    std::vector<std::string> lines;
    auto previous = entry.option("previous");
    if (!previous) return lines;
    auto olds = splitList(*previous, ',');
    if (olds.empty()) entry.fail("previous= names no earlier package");
    std::map<std::string, int> fromVersions;
    for (std::size_t k = 0; k < olds.size(); ++k) {
      const std::string& old = olds[k];
      const std::string file = path::join(dir_, checkedFileName(entry, old));
      if (!foundation::FileManager::defaultManager().isRegularFile(file) || !earlier.at(k))
        entry.fail("no earlier package " + file);
      auto oldBundle = earlier[k]->take();
      Unpacked unpacked(oldBundle, removals_);
      auto oldVersion = oldBundle->objectForInfoDictionaryKey(NPBundleVersionKey);
      if (!oldVersion || !isDottedVersion(*oldVersion))
        entry.fail(old +
                   ": the bundle's CFBundleVersion is no version; an installer holding it "
                   "could never be matched to a delta");
      if (VersionComparison::compareVersion(*oldVersion, version) != NSOrderedAscending)
        entry.fail(old + " holds version " + *oldVersion + ", which is not older than " + version);
      claim(entry, "a delta from " + *oldVersion, fromVersions);
      const std::string name =
          path::deletingExtension(entry.file) + ".from-" + *oldVersion + ".delta";
      foundation::ErrorPtr error;
      auto summary = sys::delta::writeDelta(oldBundle->bundlePath(), bundle.bundlePath(),
                                            path::join(dir_, name), {}, &error);
      if (!summary) entry.fail("cannot write the delta from " + old + ": " + error->description());
      if (lines.empty()) lines.push_back(std::string(NPTreeSHA256Key) + "=" + summary->treeSHA256);
      lines.push_back(NPDeltaKeyPrefix + *oldVersion + "=" + fileURL(baseURL_, name));
      lines.push_back(NPDeltaBytesKeyPrefix + *oldVersion + "=" + std::to_string(summary->bytes));
      lines.push_back(NPDeltaSHA256KeyPrefix + *oldVersion + "=" + summary->sha256);
      report_.push_back("wrote " + path::join(dir_, name) + " (" + std::to_string(summary->bytes) +
                        " bytes from " + *oldVersion + " to " + version + ": " +
                        std::to_string(summary->sameFiles) + " same, " +
                        std::to_string(summary->patchedFiles) + " patched, " +
                        std::to_string(summary->newFiles) + " new)");
    }
    return lines;
  }

 public:
  // One line per delta written.
  const std::vector<std::string>& report() const { return report_; }

 private:
  static std::string versionOf(const Entry& entry,
                               const std::shared_ptr<foundation::Bundle>& bundle) {
    if (auto given = entry.option("version")) return *given;
    auto version = bundle->objectForInfoDictionaryKey(NPBundleVersionKey);
    if (!version || version->empty())
      entry.fail(entry.file + ": the bundle has no CFBundleVersion; give version=V");
    if (!isDottedVersion(*version))
      entry.fail(entry.file + ": the bundle's CFBundleVersion " + *version +
                 " is no version (decimal numbers joined by dots); give version=V");
    return *version;
  }

  // What only one line may give (a system of the application index, a running installer
  // build, a data file, a module version): a second line would be dropped or never reached.
  static void claim(const Entry& entry, const std::string& what,
                    std::map<std::string, int>& taken) {
    auto [at, fresh] = taken.emplace(what, entry.line);
    if (!fresh)
      entry.fail(what + " is given already on line " + std::to_string(at->second) +
                 "; the installer would read only one of them");
  }

  // The blank line at the end lets text() join sections by plain concatenation.
  static std::string section(const std::string& name, const std::vector<std::string>& items) {
    std::string out = "[" + name + "]\n";
    for (const auto& item : items) out += item + "\n";
    return out + "\n";
  }

  std::string package(const Entry& entry, const std::string& name, const std::string& file,
                      const std::optional<foundation::PackageDigests::Texts>& digests,
                      const std::string& version, std::vector<std::string> items,
                      const std::vector<std::string>& after = {}) const {
    auto size = foundation::FileManager::defaultManager().fileSizeAtPath(file);
    if (!digests || !size) entry.fail("cannot read " + file);
    items.push_back("URL=" + fileURL(baseURL_, entry.file));
    items.push_back("MD5=" + digests->md5);
    if (withSHA256_) items.push_back("SHA256=" + digests->sha256);
    items.push_back("Bytes=" + std::to_string(*size));
    items.push_back("LatestVersion=" + version);
    auto rollout =
        entry.option("rollout") ? rolloutDays(*entry.option("rollout")) : defaultRollout_;
    if (rollout) {
      items.push_back(std::string(NPRolloutStartKey) + "=" + utcTimeText(rolloutStart_));
      items.push_back(std::string(NPRolloutDaysKey) + "=" + std::to_string(*rollout));
    }
    items.insert(items.end(), after.begin(), after.end());
    return section(name, items);
  }

  // First, so that it goes last: every removal the writer started is waited for.
  Removals removals_;
  std::string dir_;
  std::string baseURL_;
  bool withSHA256_;
  std::vector<std::string> installerIndex_, applicationIndex_;
  std::string installer_, application_, modules_;
  std::map<std::string, std::string> data_;
  std::map<std::string, int> installerBuilds_, systems_, moduleVersions_, dataKinds_;
  std::optional<int> defaultRollout_;
  std::vector<std::string> report_;
  foundation::Date rolloutStart_ = NPRollout::now();
};

}  // namespace

int runBuild(const FeedArguments& args) {
  std::vector<std::string> positional;
  std::vector<std::string> keyFiles;
  std::optional<std::string> output, feedURL, expires, rollout;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--output" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--sign" && i + 1 < args.size()) {
      keyFiles.push_back(args[++i]);
    } else if (args[i] == "--feed-url" && i + 1 < args.size()) {
      feedURL = args[++i];
    } else if (args[i] == "--expires" && i + 1 < args.size()) {
      expires = args[++i];
    } else if (args[i] == "--rollout" && i + 1 < args.size()) {
      rollout = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    std::cerr << "usage: corvane-feed build DIR DESCRIPTION [--output FILE] [--sign KEY...]"
                 " [--feed-url URL] [--expires YYYY-MM-DD] [--rollout DAYS]\n";
    return 2;
  }
  if (rollout && !rolloutDays(*rollout)) {
    std::cerr << "corvane-feed build: --rollout takes a number of days from 1 to 365 (such as 7d),"
                 " not "
              << *rollout << "\n";
    return 2;
  }
  if (expires && !NPFeedTrust::parseISODate(*expires)) {
    std::cerr << "corvane-feed build: --expires takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, not "
              << *expires << "\n";
    return 2;
  }
  if (expires && NPFeedTrust::parseISODate(*expires)->secondsSince1970 <=
                     foundation::Date::now().secondsSince1970) {
    std::cerr << "corvane-feed build: --expires " << *expires
              << " has passed already; every installer with a key would refuse the feed\n";
    return 1;
  }
  if (feedURL && !foundation::URL::URLWithString(*feedURL)) {
    std::cerr << "corvane-feed build: --feed-url " << *feedURL << " is no URL\n";
    return 2;
  }
  std::vector<std::string> privateKeys;
  for (const auto& file : keyFiles) {
    auto key = readPrivateKey(file);
    if (!key) return 1;
    privateKeys.push_back(std::move(*key));
  }
  const bool signing = !privateKeys.empty();
  if (signing && !expires)
    std::cerr << "warning: signing without --expires: a copy of this feed can be replayed to "
                 "installers for ever\n";
  const std::string& dir = positional[0];
  const std::string target = output.value_or(path::join(dir, "update_mac.ini"));
  const std::string signatureFile = target + NPSignatureSuffix;
  auto& fm = foundation::FileManager::defaultManager();
  std::vector<std::string> deltas;
  try {
    Description description = readDescription(positional[1]);
    ManifestWriter writer(dir, description.baseURL, signing);
    writer.setDefaultRollout(rollout ? rolloutDays(*rollout) : std::nullopt);
    for (const auto& entry : description.entries) writer.add(entry);
    std::string manifest = writer.text();
    deltas = writer.report();
    // What the installer will read is checked with the installer's own parser.
    if (NPINI::initWithString(manifest)->sections().empty())
      throw FeedError{"the description lists no package"};
    if (signing)
      manifest = stampFeed(
          manifest,
          {foundation::Date::now(),
           feedURL.value_or(fileURL(description.baseURL, path::lastComponent(target))), expires});
    else if (expires)
      manifest =
          "[" + std::string(NPFeedSectionName) + "]\nExpires=" + *expires + "\n\n" + manifest;
    foundation::ErrorPtr error;
    std::optional<std::string> signature;
    if (signing && !(signature = signatureFileOf(manifest, privateKeys)))
      throw FeedError{"cannot sign"};
    if (!fm.writeAtomically(target, manifest, &error))
      throw FeedError{"cannot write " + target + ": " + error->description()};
    if (signature) {
      if (!fm.writeAtomically(signatureFile, *signature, &error))
        throw FeedError{"cannot write " + signatureFile + ": " + error->description()};
    } else if (fm.fileExistsAtPath(signatureFile)) {
      // A signature of an earlier manifest would now only make the feed fail.
      fm.removeItemAtPath(signatureFile);
    }
  } catch (const FeedError& e) {
    std::cerr << "corvane-feed build: " << positional[1] << ": " << e.message << "\n";
    return 1;
  }
  for (const auto& line : deltas) std::cout << line << "\n";
  std::cout << "wrote " << target << "\n";
  if (signing) std::cout << "wrote " << signatureFile << "\n";
  return 0;
}
