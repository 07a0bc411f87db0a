// What a killed run leaves behind, and its removal by the next run. Every run makes its
// temporary items under names of a few fixed shapes, so they are found again by the shape of
// their names alone; anything else in those folders is never touched, nor anything another user
// owns, and links are removed as links.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"

namespace path = foundation::path;

namespace {

bool isTagOf(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return true;
}

// 8-4-4-4-12 hexadecimal digits: the UUID texts that name unpack folders and downloads.
bool startsWithUUID(std::string_view text) {
  if (text.size() < 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Files the engine writes atomically, whose temporary copies are ".<name>.XXXXXX".
constexpr std::string_view kAtomicallyWritten[] = {"UpdateHistory.plist",     "update_mac.ini",
                                                   "InstallerSettings.plist", "devices.data",
                                                   "SmartCards.json",         "Notifications.json"};

}  // namespace

bool NPUpdateHelper::isLeftoverName(const std::string& name, bool inTemporaryFolder) {
  std::string_view n = name;
  if (inTemporaryFolder) {
    // Unpack folders and downloads (and their partial files) of this installer.
    if (n.size() == 36 && startsWithUUID(n)) return true;
    if (n.starts_with("norvale-plexo") || n.starts_with(".norvale-plexo")) return true;
    if (n.starts_with('.') && startsWithUUID(n.substr(1)) && n.ends_with(".part")) return true;
    return false;
  }
  if (!n.starts_with('.')) return false;
  // Staging folders of the privileged install step.
  if (n.starts_with(".Install.") && isTagOf(n.substr(9), 8)) return true;
  // The self-update's hidden copy of the new installer, ".<UUID>_<bundle name>".
  if (startsWithUUID(n.substr(1)) && n.size() > 38 && n[37] == '_') return true;
  // Copies staged for a swap across file systems, and old items of a two-rename swap.
  for (std::string_view kind : {".corvane-swap-", ".corvane-old-"}) {
    auto at = n.rfind(kind);
    if (at != std::string_view::npos && at > 1 && isTagOf(n.substr(at + kind.size()), 8))
      return true;
  }
  for (std::string_view file : kAtomicallyWritten) {
    if (n.size() == file.size() + 8 && n.substr(1, file.size()) == file &&
        n[file.size() + 1] == '.' && isTagOf(n.substr(file.size() + 2), 6))
      return true;
  }
  return false;
}

void NPUpdateHelper::removeLeftovers() {
  if (leftoversRemoved_.exchange(true)) return;
  auto& fm = foundation::FileManager::defaultManager();
  const uid_t user = ::geteuid();
  auto sweep = [&](const std::string& folder, bool temporary) {
    auto names = fm.contentsOfDirectoryAtPath(folder);
    if (!names) return;
    for (const auto& name : *names) {
      if (!isLeftoverName(name, temporary)) continue;
      const std::string item = path::join(folder, name);
      struct stat st;
      if (::lstat(item.c_str(), &st) != 0 || st.st_uid != user) continue;
      foundation::ErrorPtr error;
      if (fm.removeItemAtPath(item, &error))
        NPLogInfo("%s removed %@, left by an earlier run", NP_FUNCTION, item);
      else
        NPLogWarn("%s could not remove %@: %@", NP_FUNCTION, item, error);
    }
  };
  sweep(foundation::SearchPaths::temporaryDirectory(), true);
  const std::string support = supportFolder();
  for (const std::string& folder :
       {path::deletingLastComponent(applicationBundlePath()),
        path::deletingLastComponent(foundation::Bundle::mainBundle()->bundlePath()),
        path::join(support, "PlugIns"), support, path::join(support, "Devices"),
        path::join(support, "SmartCards"), path::join(support, "Notifications")})
    sweep(folder, false);
}
