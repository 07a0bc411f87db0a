#include "Platform/System/ZipExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sys {

using namespace foundation;

namespace {

// Reads of the archive: the walks over headers and small files seek before every entry, and
// each seek reads a block afresh, so they read little at a time; the inflating of large files
// reads in large blocks.
constexpr std::size_t kWalkBlock = 16 * 1024;
constexpr std::size_t kLargeBlock = 256 * 1024;
// Below these sizes one thread is done before more threads have opened the archive.
constexpr std::int64_t kParallelBytes = 8 << 20;
constexpr std::size_t kParallelFiles = 64;
constexpr unsigned kMostThreads = 8;
constexpr mode_t kKeptPermissions = 0777;  // set-user-ID, set-group-ID and sticky go

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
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

Reader openReader(const std::string& archivePath, std::size_t block, ErrorPtr* error) {
  Reader reader(archive_read_new());
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), block) != ARCHIVE_OK) {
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
enum class Share : char { none, small, large };

struct Plan {
  std::vector<Share> files;           // by entry index: a regular file to write, and whose
  std::vector<std::string> paths;     // by entry index: the normalized name (files only)
  std::vector<std::string> folders;   // every folder to make, parents before children
  std::vector<EntryPtr> lastEntries;  // folders and links, in archive order
  std::size_t smallFiles = 0;
  std::size_t largeFiles = 0;
  std::int64_t bytes = 0;
};

// Files up to this size are read whole by the one thread that walks the archive and written by
// others; larger ones are inflated by threads of their own, each reading the archive itself.
constexpr std::int64_t kLargeFile = 1 << 20;

void addParents(const std::string& path, std::unordered_set<std::string>& folders) {
  for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (!folders.insert(path.substr(0, slash)).second) break;
  }
}

ErrorPtr planExtraction(const std::string& archivePath, Plan& plan) {
  UTF8Names utf8;
  ErrorPtr error;
  Reader reader = openReader(archivePath, kWalkBlock, &error);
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
  std::unordered_set<std::string> folders;
  plan.files.assign(isFile.size(), Share::none);
  for (std::size_t i = 0; i < isFile.size(); ++i) {
    if (!isFile[i]) continue;
    auto it = last.find(plan.paths[i]);
    if (it == last.end() || it->second.index != i) continue;  // a later entry of the name wins
    const bool large = sizes[i] > kLargeFile;
    plan.files[i] = large ? Share::large : Share::small;
    ++(large ? plan.largeFiles : plan.smallFiles);
    plan.bytes += std::max<std::int64_t>(sizes[i], 0);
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
  return nullptr;
}

// Opens path below the folder for the kernel to resolve: never above the folder, never through a
// symbolic link, whatever appeared on the disk meanwhile.
int openBelow(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  // Kernels before 5.6: the names were checked, and no link of the archive exists yet.
  if (fd < 0 && errno == ENOSYS)
    fd = ::openat(root, path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  return static_cast<int>(fd);
}

// The process's file creation mask, read without changing it (umask(2) would, for a moment in
// which other threads create files).
mode_t processUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  char line[256];
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  if (status) std::fclose(status);
  return static_cast<mode_t>(mask);
}

struct FileAttributes {
  mode_t mode;
  timespec mtime;
};

FileAttributes attributesOf(archive_entry* entry) {
  return {static_cast<mode_t>(archive_entry_perm(entry)) & kKeptPermissions,
          {static_cast<time_t>(archive_entry_mtime(entry)), archive_entry_mtime_nsec(entry)}};
}

// A small file read whole, waiting for a thread to write it.
struct SmallFile {
  const std::string* path;
  FileAttributes attributes;
  std::string data;
};

// The state the threads share: who writes which large file, the small files on their way, and
// the first failure.
class Extraction {
 public:
  Extraction(const std::string& archivePath, int root, const Plan& plan)
      : archivePath_(archivePath), root_(root), plan_(plan), claimed_(plan.files.size()) {}

  ErrorPtr makeFolders() {
    for (const auto& folder : plan_.folders) {
      if (::mkdirat(root_, folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Error::fromErrno(errno, folder, true);
    }
    return nullptr;
  }

  // The one walk that reads every small file and hands it on (or writes it itself when no other
  // thread writes small files).
  void readSmallFiles(bool handOn) {
    // Like the large files' walks, this one opens the archive only when it has files to read,
    // and ends after the last of them.
    if (plan_.smallFiles == 0) return;
    UTF8Names utf8;
    ErrorPtr error;
    Reader reader = openReader(archivePath_, kWalkBlock, &error);
    if (!reader) return fail(error);
    archive_entry* entry = nullptr;
    std::vector<SmallFile> batch;
    std::size_t batchBytes = 0;
    std::size_t left = plan_.smallFiles;
    for (std::size_t index = 0; index < plan_.files.size() && left > 0 && !failed_.load();
         ++index) {
      int rc = archive_read_next_header(reader.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return fail(damaged(reader.get()));
      if (plan_.files[index] != Share::small) continue;
      --left;
      SmallFile file{&plan_.paths[index], attributesOf(entry), {}};
      file.data.reserve(
          static_cast<std::size_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)));
      if (auto failure = readAll(reader.get(), file.data)) return fail(failure);
      if (!handOn) {
        if (auto failure = writeSmall(file)) return fail(failure);
        continue;
      }
      batchBytes += file.data.size() + 256;
      batch.push_back(std::move(file));
      if (batch.size() >= kBatchFiles || batchBytes >= kBatchBytes) {
        push(std::move(batch), batchBytes);
        batch.clear();
        batchBytes = 0;
      }
    }
    if (!batch.empty()) push(std::move(batch), batchBytes);
  }

  // A writer of small files: takes batches until the reader is done.
  void writeSmallFiles() {
    for (;;) {
      std::vector<SmallFile> batch;
      std::size_t bytes = 0;
      {
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait(lock, [&] { return !queue_.empty() || readerDone_ || failed_.load(); });
        if (failed_.load() || queue_.empty()) return;
        std::tie(batch, bytes) = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= bytes;
      }
      queueChanged_.notify_all();
      for (auto& file : batch) {
        if (failed_.load()) return;
        if (auto failure = writeSmall(file)) return fail(failure);
      }
    }
  }

  void readerFinished() {
    {
      std::lock_guard lock(queueMutex_);
      readerDone_ = true;
    }
    queueChanged_.notify_all();
  }

  // A writer of large files: walks the archive with a reader of its own and inflates every
  // large file no other thread has claimed.
  void writeLargeFiles() {
    UTF8Names utf8;
    ErrorPtr error;
    Reader reader = openReader(archivePath_, kLargeBlock, &error);
    if (!reader) return fail(error);
    archive_entry* entry = nullptr;
    std::size_t left = plan_.largeFiles;
    for (std::size_t index = 0; index < plan_.files.size() && left > 0 && !failed_.load();
         ++index) {
      int rc = archive_read_next_header(reader.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return fail(damaged(reader.get()));
      if (plan_.files[index] != Share::large) continue;
      --left;
      if (claimed_[index].exchange(true)) continue;
      if (auto failure = writeLarge(reader.get(), entry, plan_.paths[index])) return fail(failure);
    }
  }

  // Links, then the modes and times of the folders the archive lists (children first, so a
  // folder's time is not changed again by what is made inside it).
  void finish() {
    if (failed_.load()) return;
    UTF8Names utf8;
    std::vector<archive_entry*> folders;
    for (const auto& entry : plan_.lastEntries) {
      if (archive_entry_filetype(entry.get()) == AE_IFDIR) {
        folders.push_back(entry.get());
        continue;
      }
      const char* path = archive_entry_pathname(entry.get());
      const char* target = archive_entry_symlink(entry.get());
      if (::symlinkat(target, root_, path) != 0) return fail(Error::fromErrno(errno, path, true));
    }
    std::sort(folders.begin(), folders.end(), [](archive_entry* a, archive_entry* b) {
      return std::string_view(archive_entry_pathname(a)) >
             std::string_view(archive_entry_pathname(b));
    });
    for (archive_entry* entry : folders) {
      const std::string path = archive_entry_pathname(entry);
      const FileAttributes attributes = attributesOf(entry);
      int fd = openBelow(root_, path, O_RDONLY | O_DIRECTORY, 0);
      if (fd < 0) return fail(Error::fromErrno(errno, path, true));
      const timespec times[2] = {attributes.mtime, attributes.mtime};
      const bool ok = ::fchmod(fd, attributes.mode) == 0 && ::futimens(fd, times) == 0;
      const int err = errno;
      ::close(fd);
      if (!ok) return fail(Error::fromErrno(err, path, true));
    }
  }

  ErrorPtr error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

  void fail(ErrorPtr error) {
    {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(error);
      failed_ = true;
    }
    std::lock_guard lock(queueMutex_);
    queueChanged_.notify_all();
  }

 private:
  static constexpr std::size_t kBatchFiles = 64;
  static constexpr std::size_t kBatchBytes = 256 << 10;
  // Bytes read ahead of the writers at most: bounds the memory whatever the archive holds.
  static constexpr std::size_t kMostQueued = 4 << 20;

  void push(std::vector<SmallFile> batch, std::size_t bytes) {
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [&] { return queued_ < kMostQueued || failed_.load(); });
    queued_ += bytes;
    queue_.emplace_back(std::move(batch), bytes);
    lock.unlock();
    queueChanged_.notify_all();
  }

  ErrorPtr readAll(archive* reader, std::string& data) const {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      int rc = archive_read_data_block(reader, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return nullptr;
      // A wrong checksum or a cut stream: the file is not what was packed.
      if (rc != ARCHIVE_OK) return damaged(reader);
      if (static_cast<std::size_t>(offset) > data.size())
        data.resize(static_cast<std::size_t>(offset));
      data.append(static_cast<const char*>(block), size);
    }
  }

  // Makes the file (never over an existing item) with its mode, for data written by the caller.
  int create(const std::string& path, mode_t mode, ErrorPtr* error) const {
    int fd = openBelow(root_, path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) *error = Error::fromErrno(errno, path, true);
    return fd;
  }

  // The mode the creation left out (the process's umask), the time, and the close, where a full
  // disk shows at the latest.
  ErrorPtr complete(int fd, const std::string& path, const FileAttributes& attributes) const {
    bool ok = true;
    if ((attributes.mode & ~umask_) != attributes.mode) ok = ::fchmod(fd, attributes.mode) == 0;
    const timespec times[2] = {attributes.mtime, attributes.mtime};
    ok = ok && ::futimens(fd, times) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    return ok ? nullptr : Error::fromErrno(err, path, true);
  }

  static bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
      ssize_t n = ::pwrite(fd, data, size, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += n;
    }
    return true;
  }

  ErrorPtr writeSmall(const SmallFile& file) const {
    ErrorPtr error;
    int fd = create(*file.path, file.attributes.mode, &error);
    if (fd < 0) return error;
    if (!writeAll(fd, file.data.data(), file.data.size(), 0)) {
      const int err = errno;
      ::close(fd);
      return Error::fromErrno(err, *file.path, true);
    }
    return complete(fd, *file.path, file.attributes);
  }

  ErrorPtr writeLarge(archive* reader, archive_entry* entry, const std::string& path) const {
    const FileAttributes attributes = attributesOf(entry);
    ErrorPtr error;
    int fd = create(path, attributes.mode, &error);
    if (fd < 0) return error;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      int rc = archive_read_data_block(reader, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK) {
        ::close(fd);
        return damaged(reader);
      }
      if (!writeAll(fd, static_cast<const char*>(block), size, static_cast<off_t>(offset))) {
        const int err = errno;
        ::close(fd);
        return Error::fromErrno(err, path, true);
      }
    }
    return complete(fd, path, attributes);
  }

  ErrorPtr damaged(archive* reader) const {
    return corruptArchive(archivePath_, "The archive is damaged: " + libraryMessage(reader));
  }

  const std::string& archivePath_;
  const int root_;
  const Plan& plan_;
  const mode_t umask_ = processUmask();
  std::vector<std::atomic<bool>> claimed_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  ErrorPtr error_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::pair<std::vector<SmallFile>, std::size_t>> queue_;
  std::size_t queued_ = 0;
  bool readerDone_ = false;
};

unsigned threadCount(unsigned maximum) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return maximum ? maximum : std::min(cores, kMostThreads);
}

}  // namespace

ErrorPtr unpackZipArchive(const std::string& archivePath, const std::string& folder,
                          ZipExtractionOptions options) {
  if (isEmptyArchive(archivePath)) return nullptr;
  Plan plan;
  if (auto error = planExtraction(archivePath, plan)) return error;

  int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Error::fromErrno(errno, folder, true);
  Extraction extraction(archivePath, root, plan);
  if (auto error = extraction.makeFolders()) {
    ::close(root);
    return error;
  }
  const unsigned threads = threadCount(options.maximumThreads);
  // Threads pay only for enough work: a few files are written by the calling thread alone.
  const bool parallel =
      threads > 1 && (plan.bytes >= kParallelBytes || plan.smallFiles >= kParallelFiles);
  const unsigned largeWriters =
      static_cast<unsigned>(std::min<std::size_t>(parallel ? threads : 1, plan.largeFiles));
  const unsigned smallWriters = parallel && plan.smallFiles >= kParallelFiles ? threads - 1 : 0;
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 0; i < largeWriters; ++i)
      helpers.emplace_back([&] { extraction.writeLargeFiles(); });
    for (unsigned i = 0; i < smallWriters; ++i)
      helpers.emplace_back([&] { extraction.writeSmallFiles(); });
    extraction.readSmallFiles(smallWriters > 0);
    extraction.readerFinished();
  }
  extraction.finish();
  ::close(root);
  return extraction.error();
}

}  // namespace sys
