#include "Platform/System/Zip/ExtractionPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Platform/System/Zip/FileWriter.h"

namespace sys::zip {

using namespace foundation;

namespace {

}  // namespace

std::optional<std::string> normalizedName(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

namespace {

// A link target that resolves inside the bundle the link belongs to (the top-level item its path
// begins with), whatever the other links point to: relative, its ".." only as a leading run that
// does not climb above that item from the link's own folder (which is a real folder: no entry
// passes through a link), then only downward steps. A top-level link is in no bundle: it is
// refused wherever it points.
bool targetStaysInside(std::string_view linkPath, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  long depth = static_cast<long>(std::count(linkPath.begin(), linkPath.end(), '/'));
  if (depth == 0) return false;
  constexpr long floor = 1;  // the bundle's own folder
  bool leading = true;
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!leading || --depth < floor) return false;
    } else {
      leading = false;
    }
  }
  return true;
}

void addParents(const std::string& path, std::unordered_set<std::string>& folders) {
  for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (!folders.insert(path.substr(0, slash)).second) break;
  }
}

}  // namespace

ErrorPtr planExtraction(const std::string& archivePath, Plan& plan, const std::string& source) {
  UTF8Names utf8;
  ErrorPtr error;
  Reader reader = openReader(archivePath, kWalkBlock, &error, source);
  if (!reader) return error;
  struct Seen {
    std::size_t index;
    bool isLink;
  };
  std::unordered_map<std::string, Seen> last;  // normalized name -> its last entry
  struct Other {
    std::string name;
    std::size_t index;
    EntryPtr entry;
  };
  std::vector<Other> others;
  std::vector<char> isFile;
  std::vector<std::int64_t> sizes;
  archive_entry* entry = nullptr;
  for (std::size_t index = 0;; ++index) {
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      return corruptArchive(archivePath, "The archive is damaged: " + libraryMessage(reader.get()));
    isFile.push_back(0);
    sizes.push_back(0);
    plan.paths.emplace_back();
    plan.names.emplace_back();
    plan.types.push_back(0);
    plan.modes.push_back(0);
    plan.times.push_back({});
    const char* rawName = nameOf(entry);
    if (!rawName) return corruptArchive(archivePath, "An archive entry has no readable name.");
    auto name = normalizedName(rawName);
    if (!name) {
      return corruptArchive(archivePath, std::string("The archive entry \"") + rawName +
                                             "\" points outside the folder it is unpacked into.");
    }
    if (name->empty() || *name == "__MACOSX" || name->starts_with("__MACOSX/")) continue;
    // No path that long can be made below the folder; and the folders above it stay few.
    if (name->size() >= PATH_MAX) {
      return corruptArchive(archivePath, "An archive entry's name is longer than " +
                                             std::to_string(PATH_MAX - 1) + " bytes.");
    }
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      return corruptArchive(archivePath, std::string("The archive entry \"") + rawName +
                                             "\" is no file, folder or symbolic link.");
    }
    if (type == AE_IFLNK) {
      const char* target = targetOf(entry);
      if (!target || !targetStaysInside(*name, target)) {
        return corruptArchive(archivePath, std::string("The symbolic link \"") + rawName +
                                               "\" points outside its bundle.");
      }
    }
    last[*name] = Seen{index, type == AE_IFLNK};
    plan.names.back() = *name;
    plan.types.back() = type;
    if (type == AE_IFREG) {
      // Every file is held to the size its header declares, so a file without one is refused.
      if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) {
        return corruptArchive(archivePath, std::string("The archive entry \"") + rawName +
                                               "\" declares no size.");
      }
      isFile.back() = 1;
      sizes.back() = archive_entry_size(entry);
      plan.paths.back() = *name;
      const FileAttributes attributes = attributesOf(entry);
      plan.modes.back() = attributes.mode;
      plan.times.back() = attributes.mtime;
    } else {
      const char* target = type == AE_IFLNK ? targetOf(entry) : nullptr;
      others.push_back({*name, index, EntryPtr(archive_entry_clone(entry))});
      archive_entry_copy_pathname(others.back().entry.get(), name->c_str());
      if (target) archive_entry_copy_symlink(others.back().entry.get(), target);
    }
  }
  // Nothing may be written through a link of the archive: no entry's folder may be one.
  std::unordered_set<std::string_view> links;
  for (const auto& [name, seen] : last)
    if (seen.isLink) links.insert(name);
  if (!links.empty()) {
    for (const auto& [name, seen] : last) {
      for (auto slash = name.find('/'); slash != std::string::npos;
           slash = name.find('/', slash + 1)) {
        if (links.contains(std::string_view(name).substr(0, slash))) {
          return corruptArchive(archivePath, "The archive entry \"" + name +
                                                 "\" lies behind a symbolic link of the archive.");
        }
      }
    }
  }
  std::unordered_set<std::string> folders;
  plan.files.assign(isFile.size(), Share::none);
  for (std::size_t i = 0; i < isFile.size(); ++i) {
    if (!isFile[i]) continue;
    auto it = last.find(plan.paths[i]);
    if (it == last.end() || it->second.index != i) continue;  // a later entry of the name wins
    const bool large = sizes[i] > kLargeFile;
    plan.files[i] = large ? Share::large : Share::small;
    ++(large ? plan.largeFiles : plan.smallFiles);
    plan.bytes = sizes[i] > std::numeric_limits<std::int64_t>::max() - plan.bytes
                     ? std::numeric_limits<std::int64_t>::max()
                     : plan.bytes + sizes[i];
    addParents(plan.paths[i], folders);
  }
  for (std::size_t i = 0; i < plan.paths.size(); ++i)
    if (plan.files[i] == Share::none) plan.paths[i] = std::string();
  // Folders and links keep archive order; only the last entry of a name is kept.
  for (auto& other : others) {
    if (last[other.name].index != other.index) continue;
    if (archive_entry_filetype(other.entry.get()) == AE_IFDIR) folders.insert(other.name);
    addParents(other.name, folders);
    plan.lastEntries.push_back(std::move(other.entry));
  }
  plan.folders.assign(folders.begin(), folders.end());
  std::sort(plan.folders.begin(), plan.folders.end());  // "a" before "a/b"
  plan.sizes = std::move(sizes);
  return nullptr;
}

ErrorPtr finishLinksAndFolders(int root, const Plan& plan) {
  UTF8Names utf8;
  std::vector<archive_entry*> folders;
  for (const auto& entry : plan.lastEntries) {
    if (archive_entry_filetype(entry.get()) == AE_IFDIR) {
      folders.push_back(entry.get());
      continue;
    }
    const char* path = archive_entry_pathname(entry.get());
    const char* target = archive_entry_symlink(entry.get());
    if (::symlinkat(target, root, path) != 0) return Error::fromErrno(errno, path, true);
  }
  std::sort(folders.begin(), folders.end(), [](archive_entry* a, archive_entry* b) {
    return std::string_view(archive_entry_pathname(a)) >
           std::string_view(archive_entry_pathname(b));
  });
  for (archive_entry* entry : folders) {
    const std::string path = archive_entry_pathname(entry);
    const FileAttributes attributes = attributesOf(entry);
    int fd = openBelow(root, path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return Error::fromErrno(errno, path, true);
    const timespec times[2] = {attributes.mtime, attributes.mtime};
    const bool ok = ::fchmod(fd, attributes.mode) == 0 && ::futimens(fd, times) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return Error::fromErrno(err, path, true);
  }
  return nullptr;
}

}  // namespace sys::zip
