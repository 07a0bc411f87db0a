#include "Platform/System/ZipExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sys {

using namespace foundation;

namespace {

// Large enough for few reads of big entries, small enough that walking past the entries another
// thread has claimed stays cheap.
constexpr std::size_t kReadBlock = 128 * 1024;
// Below these sizes one thread is done before more threads have opened the archive.
constexpr std::int64_t kParallelBytes = 8 << 20;
constexpr std::size_t kParallelFiles = 64;
constexpr unsigned kMostThreads = 8;
// The names are ours to check (they are, before anything is written); the library adds its own
// refusal of ".." and of writing through a link, and restores modes and times.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                           ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
constexpr mode_t kKeptPermissions = 0777;  // set-user-ID, set-group-ID and sticky go

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

ErrorPtr corruptArchive(const std::string& archivePath, const std::string& reason) {
  return Error::make(
      NSCocoaErrorDomain, NSFileReadCorruptFileError,
      Dictionary{{NSFilePathErrorKey, archivePath}, {NSLocalizedFailureReasonErrorKey, reason}});
}

std::string libraryMessage(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

Reader openReader(const std::string& archivePath, ErrorPtr* error) {
  Reader reader(archive_read_new());
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlock) != ARCHIVE_OK) {
    *error =
        corruptArchive(archivePath, "The archive cannot be read: " + libraryMessage(reader.get()));
    return nullptr;
  }
  return reader;
}

// An archive of no entries is its end record alone (22 bytes and perhaps a comment), which the
// library does not take for a zip archive at all.
bool isEmptyArchive(const std::string& archivePath) {
  std::FILE* file = std::fopen(archivePath.c_str(), "rb");
  if (!file) return false;
  unsigned char record[22];
  const bool whole = std::fread(record, 1, sizeof record, file) == sizeof record;
  std::fclose(file);
  return whole && record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6 &&
         record[8] == 0 && record[9] == 0 && record[10] == 0 && record[11] == 0;
}

Writer openWriter() {
  Writer writer(archive_write_disk_new());
  archive_write_disk_set_options(writer.get(), kDiskFlags);
  return writer;
}

// Names marked as UTF-8 are converted to the characters of the thread's locale; under the C
// locale (plain ASCII) that fails for every other letter. The threads that read names work in
// UTF-8 instead, which names on disk are here, without touching the rest of the process.
class UTF8Names {
 public:
  UTF8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~UTF8Names() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  UTF8Names(const UTF8Names&) = delete;
  UTF8Names& operator=(const UTF8Names&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// The entry's name and link target as bytes. Names marked as UTF-8 cannot be given in the
// locale's characters when that is plain ASCII (the C locale); their UTF-8 bytes are the name
// then, as they are on every file system here.
const char* nameOf(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : archive_entry_pathname_utf8(entry);
}
const char* targetOf(archive_entry* entry) {
  const char* target = archive_entry_symlink(entry);
  return target ? target : archive_entry_symlink_utf8(entry);
}

// The entry's name as a path below the folder ("a/./b//c" -> "a/b/c"), or absent when it is
// absolute or climbs with "..". An empty result names the folder itself.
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

// A link target that stays inside the folder whatever the other links point to: relative, its
// ".." only as a leading run that does not climb above the folder from the link's own folder
// (which is a real folder: no entry passes through a link), then only downward steps.
bool targetStaysInside(std::string_view linkPath, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  long depth = static_cast<long>(std::count(linkPath.begin(), linkPath.end(), '/'));
  bool leading = true;
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!leading || --depth < 0) return false;
    } else {
      leading = false;
    }
  }
  return true;
}

// What the header pass learnt: which entries the threads write, and the folders and links that
// come after them.
struct Plan {
  std::vector<char> writeFile;        // by entry index: a regular file to write
  std::vector<std::string> paths;     // by entry index: the normalized name (files only)
  std::vector<EntryPtr> lastEntries;  // folders and links, in archive order
  std::size_t files = 0;
  std::int64_t bytes = 0;
};

ErrorPtr planExtraction(const std::string& archivePath, Plan& plan) {
  UTF8Names utf8;
  ErrorPtr error;
  Reader reader = openReader(archivePath, &error);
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
    const char* rawName = nameOf(entry);
    if (!rawName) return corruptArchive(archivePath, "An archive entry has no readable name.");
    auto name = normalizedName(rawName);
    if (!name) {
      return corruptArchive(archivePath, std::string("The archive entry \"") + rawName +
                                             "\" points outside the folder it is unpacked into.");
    }
    if (name->empty() || *name == "__MACOSX" || name->starts_with("__MACOSX/")) continue;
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
                                               "\" points outside the folder it is unpacked into.");
      }
    }
    last[*name] = Seen{index, type == AE_IFLNK};
    if (type == AE_IFREG) {
      isFile.back() = 1;
      sizes.back() = archive_entry_size(entry);
      plan.paths.back() = *name;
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
  plan.writeFile.assign(isFile.size(), 0);
  for (std::size_t i = 0; i < isFile.size(); ++i) {
    if (!isFile[i]) continue;
    auto it = last.find(plan.paths[i]);
    if (it == last.end() || it->second.index != i) continue;  // a later entry of the name wins
    plan.writeFile[i] = 1;
    ++plan.files;
    plan.bytes += std::max<std::int64_t>(sizes[i], 0);
  }
  for (std::size_t i = 0; i < plan.paths.size(); ++i)
    if (!plan.writeFile[i]) plan.paths[i] = std::string();
  // Folders and links keep archive order; only the last entry of a name is kept.
  for (auto& other : others) {
    if (last[other.name].index == other.index) plan.lastEntries.push_back(std::move(other.entry));
  }
  return nullptr;
}

// The state the writing threads share: who writes which file, and the first failure.
class Extraction {
 public:
  Extraction(const std::string& archivePath, const std::string& folder, const Plan& plan)
      : archivePath_(archivePath), folder_(folder), plan_(plan), claimed_(plan.writeFile.size()) {}

  // One thread's share: walks the archive, writing each file nobody has claimed yet.
  void work() {
    UTF8Names utf8;
    ErrorPtr error;
    Reader reader = openReader(archivePath_, &error);
    if (!reader) return fail(error);
    Writer writer = openWriter();
    archive_entry* entry = nullptr;
    for (std::size_t index = 0; index < plan_.writeFile.size() && !failed_.load(); ++index) {
      int rc = archive_read_next_header(reader.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return fail(damaged(reader.get()));
      if (!plan_.writeFile[index] || claimed_[index].exchange(true)) continue;
      if (auto failure = writeFile(reader.get(), writer.get(), entry, plan_.paths[index]))
        return fail(failure);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writeError(writer.get(), folder_));
  }

  // Folders (their modes and times set after everything inside them) and links, in order.
  void finish() {
    if (failed_.load()) return;
    UTF8Names utf8;
    Writer writer = openWriter();
    for (const auto& clone : plan_.lastEntries) {
      EntryPtr entry(archive_entry_clone(clone.get()));
      const std::string path = folder_ + "/" + archive_entry_pathname(entry.get());
      archive_entry_copy_pathname(entry.get(), path.c_str());
      archive_entry_set_perm(entry.get(), archive_entry_perm(entry.get()) & kKeptPermissions);
      if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN ||
          archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
        return fail(writeError(writer.get(), path));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writeError(writer.get(), folder_));
  }

  ErrorPtr error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  ErrorPtr writeFile(archive* reader, archive* writer, archive_entry* entry,
                     const std::string& name) {
    const std::string path = folder_ + "/" + name;
    archive_entry_copy_pathname(entry, path.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kKeptPermissions);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return writeError(writer, path);
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      int rc = archive_read_data_block(reader, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      // A wrong checksum or a cut stream: the file is not what was packed.
      if (rc != ARCHIVE_OK) return damaged(reader);
      if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
        return writeError(writer, path);
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return writeError(writer, path);
    return nullptr;
  }

  ErrorPtr damaged(archive* reader) const {
    return corruptArchive(archivePath_, "The archive is damaged: " + libraryMessage(reader));
  }

  static ErrorPtr writeError(archive* writer, const std::string& path) {
    int err = archive_errno(writer);
    if (err > 0) return Error::fromErrno(err, path, true);
    return Error::make(NSCocoaErrorDomain, NSFileWriteUnknownError,
                       Dictionary{{NSFilePathErrorKey, path},
                                  {NSLocalizedFailureReasonErrorKey, libraryMessage(writer)}});
  }

  void fail(ErrorPtr error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    failed_ = true;
  }

  const std::string& archivePath_;
  const std::string& folder_;
  const Plan& plan_;
  std::vector<std::atomic<bool>> claimed_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  ErrorPtr error_;
};

unsigned threadCount(const Plan& plan, unsigned maximum) {
  if (plan.bytes < kParallelBytes && plan.files < kParallelFiles) return 1;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned limit = maximum ? maximum : std::min(cores, kMostThreads);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(limit, plan.files)));
}

}  // namespace

ErrorPtr unpackZipArchive(const std::string& archivePath, const std::string& folder,
                          ZipExtractionOptions options) {
  // The library refuses to write through any link on the way, the folder's own ancestors
  // included: it gets the folder's real path.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return Error::fromErrno(errno, folder, true);
  const std::string root = real.get();

  if (isEmptyArchive(archivePath)) return nullptr;
  Plan plan;
  if (auto error = planExtraction(archivePath, plan)) return error;
  Extraction extraction(archivePath, root, plan);
  const unsigned threads = threadCount(plan, options.maximumThreads);
  if (plan.files > 0) {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&] { extraction.work(); });
    extraction.work();
  }
  extraction.finish();
  return extraction.error();
}

}  // namespace sys
