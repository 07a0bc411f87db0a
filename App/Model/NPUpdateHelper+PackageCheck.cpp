// What an unpacked package must be before anything is replaced with it: exactly one top-level
// item ("__MACOSX" is already left out by unzip), a real folder and not a link to one, and for
// the bundle kinds a bundle whose Contents/Info.plist names the expected identifier. An empty
// archive, a plain file, a link, a folder without Info.plist, a zipped Contents folder or a
// second item would otherwise replace the installed application, module or installer.
#include <sys/stat.h>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"

namespace path = foundation::path;

namespace {

bool isRealFolder(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* kindName(NPPackageKind kind) {
  switch (kind) {
    case NPPackageKind::Application:
      return "application";
    case NPPackageKind::Installer:
      return "installer";
    case NPPackageKind::Module:
      return "module";
    case NPPackageKind::DeviceIcons:
      return "device icon";
  }
  return "";
}

// Why the bundle at p is not one of this kind, or empty.
std::string bundleProblem(const std::string& p, NPPackageKind kind) {
  const std::string contents = path::join(p, "Contents");
  const std::string info = path::join(contents, "Info.plist");
  if (!isRealFolder(contents) || !isRegularFile(info)) return "it holds no Contents/Info.plist";
  auto dictionary = foundation::PropertyList::readDictionary(info);
  if (!dictionary) return "its Contents/Info.plist cannot be read";
  const auto identifier = dictionary->string("CFBundleIdentifier");
  if (!identifier || identifier->empty()) return "its bundle has no identifier";
  switch (kind) {
    case NPPackageKind::Application:
      if (*identifier != NPApplicationBundleIdentifier)
        return "its bundle identifier is " + *identifier;
      break;
    case NPPackageKind::Installer:
      if (*identifier != NPInstallerBundleIdentifier)
        return "its bundle identifier is " + *identifier;
      break;
    case NPPackageKind::Module:
      if (*identifier == NPApplicationBundleIdentifier ||
          *identifier == NPInstallerBundleIdentifier)
        return "its bundle identifier is " + *identifier;
      break;
    case NPPackageKind::DeviceIcons:
      break;
  }
  return {};
}

}  // namespace

foundation::ErrorPtr NPUpdateHelper::checkUnpackedPackage(const std::vector<std::string>& items,
                                                          NPPackageKind kind,
                                                          const std::string& package) {
  std::string problem;
  if (items.size() != 1) {
    problem = "it holds " + std::to_string(items.size()) + " top-level items instead of one";
  } else if (!isRealFolder(items.front())) {
    problem = path::lastComponent(items.front()) + " is not a folder";
  } else if (kind != NPPackageKind::DeviceIcons) {
    problem = bundleProblem(items.front(), kind);
  }
  if (problem.empty()) return nullptr;
  return NPUpdateHelperErrors::unusablePackage(
      package, std::string("The package is no ") + kindName(kind) + " package: " + problem + ".");
}
