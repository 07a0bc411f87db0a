// corvane-feed verify MANIFEST_URL [--public-key KEYS] [--ca-file PEM] [--os X.Y.Z]: checks what
// was uploaded, as the installer will meet it.
//
// Fetches the manifest (and, with --public-key, its signature, judged as an installer built with
// those keys judges it), then every package section's file, with the installer's own download:
// the HTTP status, the body against "Bytes", the MD5 and SHA-256 against "MD5" and "SHA256"
// (SHA256 is required with --public-key), and for the zip packages the installer's package-shape
// check; the bundle inside an installer, application or module package must carry the version
// its section's name offers (a relabelled older build passes every digest and then fails the
// downgrade guard on every machine that has the newer one). The index lines must name sections
// that exist. With --os, the application index must offer a package for that system.
//
// Prints one line per package, "ok SECTION ..." or "FAIL SECTION: why", then a summary. Exit 0
// when everything holds, 1 on any failure, 2 on usage. Packages go into a private temporary
// folder that is removed afterwards.
#include <iostream>
#include <map>
#include <memory>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Net/RequestURL.h"
#include "tools/corvane-feed/Commands.h"
#include "tools/corvane-feed/Signing.h"

namespace path = foundation::path;

namespace {

int usage() {
  std::cerr << "usage: corvane-feed verify MANIFEST_URL [--public-key KEYS] [--ca-file PEM]"
               " [--os X.Y.Z]\n";
  return 2;
}

std::string textOf(const foundation::Data& d) {
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string offeredVersion(const std::string& name) {
  return name.substr(name.rfind('_') + 1);
}

bool isPackageKind(NPSectionType kind) {
  switch (kind) {
    case NPSectionTypeInstallerPackage:
    case NPSectionTypeApplicationPackage:
    case NPSectionTypeModulePackage:
    case NPSectionTypeDeviceXML:
    case NPSectionTypeDeviceIcon:
    case NPSectionTypeSmartCards:
    case NPSectionTypeNotificationCards:
      return true;
    default:
      return false;
  }
}

std::optional<NPPackageKind> shapeOf(NPSectionType kind) {
  switch (kind) {
    case NPSectionTypeInstallerPackage:
      return NPPackageKind::Installer;
    case NPSectionTypeApplicationPackage:
      return NPPackageKind::Application;
    case NPSectionTypeModulePackage:
      return NPPackageKind::Module;
    case NPSectionTypeDeviceIcon:
      return NPPackageKind::DeviceIcons;
    default:
      return std::nullopt;
  }
}

// The reason a failed download gives, in a publisher's words.
std::string downloadFailure(const foundation::Error& error, std::int64_t published) {
  auto status = error.userInfo().integer(net::HTTPStatusCodeErrorKey);
  if (status) return foundation::format("the server answered HTTP %ld", static_cast<long>(*status));
  if (error.domain() == foundation::NSURLErrorDomain &&
      (error.code() == foundation::NSURLErrorDataLengthExceedsMaximum ||
       error.code() == foundation::NSURLErrorBadServerResponse) &&
      published >= 0)
    return foundation::format("the body is not the %ld bytes of Bytes (%@)",
                              static_cast<long>(published), error.description());
  return "the download failed: " + error.description();
}

class Verifier {
 public:
  Verifier(std::shared_ptr<NPUpdateHelper> engine, bool signatureRequired, std::string folder)
      : engine_(std::move(engine)),
        signatureRequired_(signatureRequired),
        folder_(std::move(folder)) {}

  // One line for the section; false when it fails.
  bool check(const NPINISection& section) {
    std::string why = problem(section);
    if (why.empty()) {
      std::cout << "ok   " << section.name() << " " << *section.valueForKey("URL") << " ("
                << received_ << " bytes, digests match" << (bundleVersion_ ? ", bundle " : "")
                << bundleVersion_.value_or("") << ")\n";
      return true;
    }
    std::cout << "FAIL " << section.name() << ": " << why << "\n";
    return false;
  }

 private:
  std::string problem(const NPINISection& section) {
    received_ = 0;
    bundleVersion_.reset();
    if (auto error = NPUpdateHelper::unusableSectionError(section))
      return error->localizedDescription();
    const std::string url = *section.valueForKey("URL");
    const std::int64_t published = NPUpdateHelper::publishedSize(section);
    if (published < 0) return "no usable Bytes (" + section.valueForKey("Bytes").value_or("") + ")";
    const std::string file = path::join(folder_, foundation::makeUUIDString());

    net::DownloadOptions options;
    options.computeMD5 = options.computeSHA256 = true;
    options.expectedBytes = published;
    bool done = false;
    foundation::ErrorPtr failure;
    net::DownloadDigests digests;
    NPUpdateHelper::downloadPackage(
        url, file, options,
        [this](const NPUpdateHelper::DownloadProgress& p) { received_ = p.completed; },
        [&](const std::optional<std::string>&, foundation::ErrorPtr error,
            const net::DownloadDigests& got) {
          failure = std::move(error);
          digests = got;
          done = true;
        });
    queue().runUntil([&] { return done; }, std::chrono::hours(1));
    auto& fm = foundation::FileManager::defaultManager();
    struct Remove {
      std::string path;
      ~Remove() { foundation::FileManager::defaultManager().removeItemAtPath(path); }
    } removeFile{file};
    if (!done) return "the download did not end";
    if (failure) return downloadFailure(*failure, published);
    if (auto size = fm.fileSizeAtPath(file)) received_ = static_cast<std::int64_t>(*size);

    if (!NPUpdateHelper::digestMatches(section, digests.md5))
      return "MD5 is " + digests.md5.value_or("?") + ", the section says " +
             section.valueForKey("MD5").value_or("(none)");
    auto sha256 = section.valueForKey("SHA256");
    if (!sha256 && signatureRequired_)
      return "no SHA256, which an installer with publisher keys requires";
    if (sha256 && *sha256 != digests.sha256.value_or(""))
      return "SHA-256 is " + digests.sha256.value_or("?") + ", the section says " + *sha256;

    const NPSectionType kind = NPUpdateHelper::typeOfSection(section);
    auto shape = shapeOf(kind);
    if (!shape) return {};
    foundation::ErrorPtr error;
    auto items = NPUpdateHelper::unzip(file, &error);
    if (!items) return "cannot be unpacked as the installer unpacks it: " + error->description();
    struct RemoveFolder {
      std::optional<std::string> path;
      ~RemoveFolder() {
        if (path) foundation::FileManager::defaultManager().removeItemAtPath(*path);
      }
    } removeUnpacked{items->empty() ? std::nullopt
                                    : std::optional(path::deletingLastComponent(items->front()))};
    if ((error = NPUpdateHelper::checkUnpackedPackage(*items, *shape, file)))
      return "the installer refuses what it holds: " +
             error->userInfo()
                 .string(foundation::NSLocalizedFailureReasonErrorKey)
                 .value_or(error->description());
    if (kind == NPSectionTypeDeviceIcon) return {};
    auto bundle = foundation::Bundle::bundleWithPath(items->front());
    bundleVersion_ = bundle ? bundle->objectForInfoDictionaryKey(NPBundleVersionKey) : std::nullopt;
    const std::string offered = offeredVersion(section.name());
    if (!bundleVersion_) return "the bundle inside has no CFBundleVersion";
    switch (VersionComparison::compareVersion(*bundleVersion_, offered)) {
      case NSOrderedAscending:
        return "the bundle inside is the older version " + *bundleVersion_ + ", not " + offered +
               ": installers with a version in between refuse it (code 4), the others install " +
               "it on every run";
      case NSOrderedDescending:
        return "the bundle inside is version " + *bundleVersion_ + ", not " + offered +
               ": the installer would offer it again on every run";
      default:
        return {};
    }
  }

  dispatch::RunLoopMainQueue& queue() {
    if (!queue_) {
      queue_ = std::make_shared<dispatch::RunLoopMainQueue>();
      dispatch::MainQueue::install(queue_);
    }
    return *queue_;
  }

  std::shared_ptr<NPUpdateHelper> engine_;
  bool signatureRequired_;
  std::string folder_;
  std::shared_ptr<dispatch::RunLoopMainQueue> queue_;
  std::int64_t received_ = 0;
  std::optional<std::string> bundleVersion_;
};

// Index lines that name sections the manifest lacks.
int checkIndexes(const NPINI& ini) {
  int failures = 0;
  for (const char* index : {NPInstallerSectionName, NPApplicationSectionName}) {
    auto section = ini.sectionWithName(index);
    if (!section) continue;
    for (const auto& item : section->items()) {
      if (ini.sectionWithName(item.value())) continue;
      std::cout << "FAIL " << index << ": " << item.key() << "=" << item.value()
                << " names no section of the manifest\n";
      ++failures;
    }
  }
  return failures;
}

}  // namespace

int runVerify(const FeedArguments& args) {
  std::optional<std::string> source;
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--public-key" || args[i] == "--ca-file" || args[i] == "--os") {
      if (i + 1 >= args.size()) return usage();
      options[args[i]] = args[i + 1];
      ++i;
    } else if (!source && !args[i].starts_with("--")) {
      source = args[i];
    } else {
      return usage();
    }
  }
  if (!source) return usage();
  if (auto error = net::checkRequestURL(*source)) {
    std::cerr << "corvane-feed verify: " << *source
              << " is no http or https address; verify checks what was uploaded\n";
    return 2;
  }
  std::optional<NPFeedKeys> keys;
  if (options.count("--public-key") && !(keys = publicKeysOption(options["--public-key"])))
    return 2;
  if (options.count("--os"))
    foundation::ProcessInfo::setOperatingSystemVersionOverride(
        foundation::ProcessInfo::parseVersion(options["--os"]));

  auto engine =
      NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString("http://127.0.0.1/"));
  // After the engine, which sets the authorities from the user's setting.
  if (options.count("--ca-file"))
    net::HttpClient::setAdditionalCertificateAuthorities(options["--ca-file"]);

  foundation::ErrorPtr error;
  auto body = NPUpdateHelper::downloadURL(*foundation::URL::URLWithString(*source), &error);
  if (!body) {
    std::cout << "FAIL manifest " << *source << ": " << foundation::format("%@", error) << "\n";
    return 1;
  }
  const std::string manifest = textOf(*body);
  auto ini = NPINI::initWithString(NPIsValidUTF8(manifest) ? std::string_view(manifest)
                                                           : std::string_view());
  if (ini->sections().empty()) {
    std::cout << "FAIL manifest " << *source << ": no sections; the installer would not use it\n";
    return 1;
  }
  int failures = 0;
  if (keys) {
    std::optional<std::string> signature;
    if (auto url = foundation::URL::URLWithString(NPFeedTrust::signatureAddress(*source)))
      if (auto bytes = NPUpdateHelper::downloadURL(*url, &error)) signature = textOf(*bytes);
    if (!reportSignature(manifest, signature, *keys, *source)) ++failures;
  }
  engine->setINI(ini);
  failures += checkIndexes(*ini);
  if (options.count("--os")) {
    if (engine->offersApplicationForSystem()) {
      std::cout << "ok   system " << NPUpdateHelper::OSVersion()
                << ": the application index offers a package\n";
    } else {
      std::cout << "FAIL system " << NPUpdateHelper::OSVersion()
                << ": the application index offers no application for it\n";
      ++failures;
    }
  }

  const std::string folder = path::join(foundation::SearchPaths::temporaryDirectory(),
                                        "verify-" + foundation::makeUUIDString());
  auto& fm = foundation::FileManager::defaultManager();
  fm.createDirectoryAtPath(folder, true);
  Verifier verifier(engine, keys.has_value(), folder);
  int packages = 0;
  for (const auto& section : ini->sections()) {
    if (!isPackageKind(NPUpdateHelper::typeOfSection(*section))) continue;
    ++packages;
    if (!verifier.check(*section)) ++failures;
  }
  fm.removeItemAtPath(folder);
  std::cout << foundation::format("summary: %ld package(s) checked, %ld failure(s)\n",
                                  static_cast<long>(packages), static_cast<long>(failures));
  return failures == 0 ? 0 : 1;
}
