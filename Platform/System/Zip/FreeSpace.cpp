#include "Platform/System/Zip/FreeSpace.h"

#include <errno.h>
#include <sys/statvfs.h>

#include <limits>

namespace sys::zip {

using namespace foundation;

namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

std::int64_t add(std::int64_t a, std::int64_t b) { return b > kMost - a ? kMost : a + b; }

std::int64_t product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > static_cast<std::uint64_t>(kMost) / a) return kMost;
  return static_cast<std::int64_t>(a * b);
}

}  // namespace

ErrorPtr checkFreeSpace(int root, const std::string& folder, const Plan& plan) {
  struct statvfs fs {};
  if (::fstatvfs(root, &fs) != 0 || fs.f_frsize == 0) return nullptr;
  const std::int64_t block = static_cast<std::int64_t>(fs.f_frsize);
  std::int64_t needed = kFreeSpaceMargin;
  // Folders (those the archive lists among them) and links.
  std::uint64_t links = 0;
  for (const auto& entry : plan.lastEntries)
    if (archive_entry_filetype(entry.get()) != AE_IFDIR) ++links;
  std::uint64_t items = plan.folders.size() + links;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (plan.files[i] == Share::none) continue;
    ++items;
    const std::int64_t size = plan.sizes[i];
    needed = add(needed, size / block * block + (size % block ? block : 0));
  }
  // A block for each folder and link (some file systems keep a link in a block of its own).
  needed = add(needed, product(plan.folders.size() + links, static_cast<std::uint64_t>(block)));
  const std::int64_t available = product(fs.f_bavail, fs.f_frsize);
  const bool inodesShort = fs.f_files != 0 && items > fs.f_favail;
  if (needed <= available && !inodesShort) return nullptr;
  const ErrorPtr full = Error::fromErrno(ENOSPC, folder, true);
  Dictionary info = full->userInfo();
  info.set(NSLocalizedDescriptionKey,
           "There isn\u2019t enough space in the folder \u201c" + folder + "\u201d.");
  info.set(NSLocalizedFailureReasonErrorKey,
           inodesShort ? "The archive holds " + std::to_string(items) + " items; " +
                             std::to_string(fs.f_favail) + " more fit on the file system."
                       : "The archive declares " + std::to_string(plan.bytes) +
                             " bytes; with the margin it needs " + std::to_string(needed) +
                             ", and " + std::to_string(available) + " are free.");
  return Error::make(full->domain(), full->code(), std::move(info));
}

}  // namespace sys::zip
