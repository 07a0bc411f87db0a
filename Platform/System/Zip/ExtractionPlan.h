// Which entries of an archive are unpacked, decided from its headers alone before anything is
// written (internal to Platform/System): every name checked, links held to their bundle, every
// file's declared size, the folders to make, and which files are small enough to be read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/System/Zip/ArchiveReader.h"

namespace sys::zip {

// What the header pass learnt: which entries the threads write, and the folders and links that
// come after them.
enum class Share : char { none, small, large };

struct Plan {
  std::vector<Share> files;           // by entry index: a regular file to write, and whose
  std::vector<std::string> paths;     // by entry index: the normalized name (files only)
  std::vector<std::int64_t> sizes;    // by entry index: the size its header declares (files)
  std::vector<std::string> names;     // by entry index: the normalized name ("" for __MACOSX)
  std::vector<mode_t> types;          // by entry index: AE_IFREG, AE_IFDIR, AE_IFLNK; 0 skipped
  std::vector<mode_t> modes;          // by entry index: the permissions kept (files)
  std::vector<timespec> times;        // by entry index: the modification time (files)
  std::vector<std::string> folders;   // every folder to make, parents before children
  std::vector<EntryPtr> lastEntries;  // folders and links, in archive order
  std::size_t smallFiles = 0;
  std::size_t largeFiles = 0;
  std::int64_t bytes = 0;  // the declared sizes of the files written, summed (saturating)
};

// Files up to this size are read whole by the one thread that walks the archive and written by
// others; larger ones are inflated by threads of their own, each reading the archive itself.
constexpr std::int64_t kLargeFile = 1 << 20;

// One pass over the archive's headers; null when every entry may be unpacked, else the error of
// the refused archive.
// The entry's name as a path below the folder ("a/./b//c" -> "a/b/c"), or absent when it is
// absolute or climbs with "..". An empty result names the folder itself.
std::optional<std::string> normalizedName(std::string_view name);

// Links, then the modes and times of the folders the archive lists (children first, so a
// folder's time is not changed again by what is made inside it), below the folder open as root.
foundation::ErrorPtr finishLinksAndFolders(int root, const Plan& plan);

foundation::ErrorPtr planExtraction(const std::string& archivePath, Plan& plan,
                                    const std::string& source = {});

}  // namespace sys::zip
