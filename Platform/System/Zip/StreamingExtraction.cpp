// The stream of ZipStreaming.h: one scanner thread reads the local headers as they arrive and
// queues every file for the workers, which inflate it from the growing file (zlib, raw deflate)
// and write it below the folder; finish() checks the result against the central directory's
// header pass (Zip/ExtractionPlan) or falls back to unpackZipArchive.
#include "Platform/System/ZipStreaming.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/System/Zip/ArchiveReader.h"
#include "Platform/System/Zip/ExtractionPlan.h"
#include "Platform/System/Zip/FileWriter.h"
#include "Platform/System/Zip/FreeSpace.h"

namespace sys {

using namespace foundation;
using namespace zip;

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kBlock = 256 * 1024;
// Files queued ahead of the workers at most.
constexpr std::size_t kMostQueued = 4096;
// Files handed to the workers at once, and taken by one worker at once (small ones).
constexpr std::size_t kBatch = 64;
constexpr std::size_t kTaken = 256;
constexpr unsigned kMostThreads = 8;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// A DOS date and time (local time), as the header pass reads it.
time_t dosTime(std::uint16_t date, std::uint16_t time) {
  std::tm tm{};
  tm.tm_year = ((date >> 9) & 0x7f) + 80;
  tm.tm_mon = ((date >> 5) & 0x0f) - 1;
  tm.tm_mday = date & 0x1f;
  tm.tm_hour = (time >> 11) & 0x1f;
  tm.tm_min = (time >> 5) & 0x3f;
  tm.tm_sec = (time << 1) & 0x3e;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// One local header as the stream found it.
struct StreamEntry {
  std::string name;  // normalized; "" for entries that are not unpacked
  bool skipped = false;
  bool folder = false;
  std::int64_t size = 0;
  mode_t mode = 0;  // what the file was made with
  timespec mtime{};
};

struct Job {
  std::size_t index;
  std::int64_t dataStart;
  std::int64_t compressed;
  std::int64_t size;
  std::uint32_t crc;
  bool deflated;
  std::uint32_t folder;  // which folder the file goes into (an id of the scanner's)
};

}  // namespace

class StreamingZipExtraction::Impl {
 public:
  Impl(std::string bodyPath, std::string folder, std::int64_t bodyBytes,
       ZipExtractionOptions options)
      : bodyPath_(std::move(bodyPath)), folder_(std::move(folder)) {
    root_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) {
      giveUp("the folder cannot be opened");
      return;
    }
    umask_ = processUmask();
    struct statvfs fs {};
    if (::fstatvfs(root_, &fs) == 0 && fs.f_frsize != 0) {
      block_ = static_cast<std::int64_t>(fs.f_frsize);
      const long double free = static_cast<long double>(fs.f_bavail) * fs.f_frsize;
      const long double left = free - kFreeSpaceMargin - std::max<std::int64_t>(bodyBytes, 0);
      budget_ = left <= 0 ? 0
                : left >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(left);
      if (fs.f_files != 0) inodes_ = static_cast<std::int64_t>(fs.f_favail);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads =
        options.maximumThreads ? options.maximumThreads : std::min(cores, kMostThreads);
    scanner_ = std::thread([this] { scan(); });
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
      workers_.emplace_back([this] { work(); });
  }

  ~Impl() {
    cancel();
    if (body_ >= 0) ::close(body_);
    if (root_ >= 0) ::close(root_);
  }

  void bodyWritten(std::int64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      available_ = std::max(available_, bytes);
    }
    wakeAll();
  }

  void bodyRestarted() {
    std::unique_lock lock(mutex_);
    if (available_ > 0) giveUpLocked("the body started again");
    lock.unlock();
    wakeAll();
  }

  void bodyEnded() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wakeAll();
  }

  void cancel() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (reason_.empty()) reason_ = "cancelled";
      stopped_ = true;
    }
    wakeAll();
    join();
  }

  ErrorPtr finish(const std::string& archivePath) {
    bodyEnded();
    // The central directory is read while the workers finish what has arrived.
    Plan plan;
    bool empty = false;
    std::string mismatch;
    ErrorPtr refused = readCentralDirectory(archivePath, plan, empty, mismatch);
    join();
    if (reason_.empty()) {
      if (refused) {
        reason_ = "refused";
        return refused;
      }
      if (mismatch.empty() && complete(plan, empty, mismatch, refused)) return nullptr;
      if (refused) {
        reason_ = "refused";
        return refused;
      }
      reason_ = mismatch;
    }
    NPLogInfo("%s unpacking %@ after the download: %@", NP_FUNCTION, archivePath, reason_);
    emptyFolder();
    return unpackZipArchive(archivePath, folder_);
  }

  std::string fallbackReason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  void join() {
    if (scanner_.joinable()) scanner_.join();
    for (auto& worker : workers_)
      if (worker.joinable()) worker.join();
  }

  void giveUp(const std::string& reason) {
    {
      std::lock_guard lock(mutex_);
      giveUpLocked(reason);
    }
    wakeAll();
  }
  void giveUpLocked(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
    stopped_ = true;
  }

  // Every waiting thread looks again (bytes arrived, the body ended, the stream stopped).
  void wakeAll() {
    arrived_.notify_all();
    jobsChanged_.notify_all();
    roomFreed_.notify_all();
  }

  // Waits until the file holds end bytes; false when it never will or the stream stopped. The
  // bytes the file holds then.
  std::int64_t waitFor(std::int64_t end) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return stopped_ || available_ >= end || ended_; });
    return !stopped_ && available_ >= end ? available_ : -1;
  }

  // The scanner's reads: through a window of the file read ahead, so that a header costs a copy
  // rather than a read of its own. Jobs waiting to be queued go first when it must wait.
  bool scanRead(std::int64_t offset, void* into, std::size_t size) {
    const auto end = offset + static_cast<std::int64_t>(size);
    if (offset < windowStart_ || end > windowStart_ + static_cast<std::int64_t>(window_.size())) {
      std::int64_t available;
      {
        std::lock_guard lock(mutex_);
        available = available_;
      }
      if (available < end) {
        flushJobs();
        available = waitFor(end);
        if (available < 0) return false;
      }
      window_.resize(static_cast<std::size_t>(
          std::max<std::int64_t>(end - offset, std::min<std::int64_t>(kBlock, available - offset))));
      if (!preadAll(offset, window_.data(), window_.size())) return false;
      windowStart_ = offset;
    }
    std::memcpy(into, window_.data() + (offset - windowStart_), size);
    return true;
  }

  bool preadAll(std::int64_t offset, void* into, std::size_t size) {
    auto* out = static_cast<char*>(into);
    while (size > 0) {
      ssize_t n = ::pread(body_, out, size, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        giveUp("the body cannot be read back");
        return false;
      }
      out += n;
      size -= static_cast<std::size_t>(n);
      offset += n;
    }
    return true;
  }

  bool readAt(std::int64_t offset, void* into, std::size_t size) {
    if (waitFor(offset + static_cast<std::int64_t>(size)) < 0) return false;
    return preadAll(offset, into, size);
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // The scanner: local headers in order, until the central directory begins.
  void scan() {
    UTF8Names utf8;
    if (root_ < 0) return finishScan();
    if (waitFor(4) < 0) return finishScan("the body ended before its first header");
    body_ = ::open(bodyPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (body_ < 0) return finishScan("the body cannot be opened");
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> folders;
    std::unordered_map<std::string, std::uint32_t> folderIds;
    std::int64_t position = 0;
    std::int64_t needed = 0;
    std::int64_t items = 0;
    for (std::size_t index = 0;; ++index) {
      unsigned char header[kLocalHeaderBytes];
      if (!scanRead(position, header, 4)) return finishScan("the body ended inside its entries");
      const std::uint32_t signature = le32(header);
      if (signature == kCentralHeader || signature == kEndRecord) return finishScan();
      if (signature != kLocalHeader) return finishScan("no local header where one belongs");
      if (!scanRead(position, header, sizeof header))
        return finishScan("the body ended inside a header");
      const std::uint16_t flags = le16(header + 6);
      const std::uint16_t method = le16(header + 8);
      std::uint32_t crc = le32(header + 14);
      std::uint64_t compressed = le32(header + 18);
      std::uint64_t size = le32(header + 22);
      const std::size_t nameLength = le16(header + 26);
      const std::size_t extraLength = le16(header + 28);
      if (flags & 0x0008) return finishScan("an entry's sizes follow its data");
      if (flags & (0x0001 | 0x0040 | 0x2000)) return finishScan("an entry is encrypted");
      if (method != 0 && method != 8) return finishScan("an entry is compressed another way");
      std::vector<unsigned char> rest(nameLength + extraLength);
      if (!rest.empty() && !scanRead(position + sizeof header, rest.data(), rest.size()))
        return finishScan("the body ended inside a header");
      std::string rawName(reinterpret_cast<const char*>(rest.data()), nameLength);
      StreamEntry entry;
      entry.mtime = {dosTime(le16(header + 12), le16(header + 10)), 0};
      // Extra fields: 64-bit sizes, a time in UTC, and a Unicode name (which the header pass
      // would take instead of this one).
      for (std::size_t at = nameLength; at + 4 <= rest.size();) {
        const std::uint16_t id = le16(&rest[at]);
        const std::size_t length = le16(&rest[at + 2]);
        const unsigned char* field = &rest[at + 4];
        if (at + 4 + length > rest.size()) break;
        if (id == 0x0001) {
          std::size_t used = 0;
          if (size == 0xffffffffu && used + 8 <= length) size = le64(field + used), used += 8;
          if (compressed == 0xffffffffu && used + 8 <= length)
            compressed = le64(field + used), used += 8;
        } else if (id == 0x5455 && length >= 5 && (field[0] & 1)) {
          entry.mtime = {static_cast<time_t>(static_cast<std::int32_t>(le32(field + 1))), 0};
        } else if (id == 0x7075) {
          return finishScan("an entry has a second, Unicode name");
        }
        at += 4 + length;
      }
      if (size == 0xffffffffu || compressed == 0xffffffffu ||
          size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2) ||
          compressed > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2))
        return finishScan("an entry's sizes are not in its header");
      if (!(flags & 0x0800) && std::any_of(rawName.begin(), rawName.end(),
                                           [](char c) { return c & 0x80; }))
        return finishScan("a name is neither ASCII nor marked as UTF-8");
      const std::int64_t dataStart =
          position + static_cast<std::int64_t>(sizeof header + rest.size());
      position = dataStart + static_cast<std::int64_t>(compressed);
      auto name = normalizedName(rawName);
      if (!name) return finishScan("a name leaves the folder");
      entry.folder = rawName.ends_with('/');
      entry.size = static_cast<std::int64_t>(size);
      if (name->empty() || *name == "__MACOSX" || name->starts_with("__MACOSX/")) {
        entry.skipped = true;
        record(std::move(entry));
        continue;
      }
      if (name->size() >= PATH_MAX) return finishScan("a name is too long");
      entry.name = *name;
      // Blocks and inodes as the after-download check counts them.
      ++items;
      needed = std::min(needed, std::numeric_limits<std::int64_t>::max() / 2) +
               (entry.folder ? block_ : (entry.size + block_ - 1) / block_ * block_);
      if (needed > budget_ || (inodes_ >= 0 && items > inodes_))
        return finishScan("the archive does not fit beside its body");
      if (entry.folder) {
        if (size != 0) return finishScan("a folder entry holds data");
        if (!makeFolders(*name, folders)) return finishScan("a folder cannot be made");
        record(std::move(entry));
        continue;
      }
      if (!names.insert(*name).second) return finishScan("the archive names a file twice");
      if (folders.contains(*name)) return finishScan("a file and a folder share a name");
      if (method == 0 && compressed != size) return finishScan("a stored entry's sizes differ");
      const auto slash = name->rfind('/');
      if (slash != std::string::npos && !makeFolders(name->substr(0, slash), folders))
        return finishScan("a folder cannot be made");
      entry.mode = 0644 & ~umask_;
      record(std::move(entry));
      const std::string parent = slash == std::string::npos ? std::string() : name->substr(0, slash);
      const auto folderId =
          folderIds.try_emplace(parent, static_cast<std::uint32_t>(folderIds.size())).first->second;
      if (!queue({index, dataStart, static_cast<std::int64_t>(compressed),
                  static_cast<std::int64_t>(size), crc, method == 8, folderId}))
        return finishScan();
    }
  }

  void record(StreamEntry entry) {
    std::lock_guard lock(entriesMutex_);
    entries_.push_back(std::move(entry));
  }

  // Makes path and the folders above it, each once.
  bool makeFolders(const std::string& path, std::unordered_set<std::string>& made) {
    if (made.contains(path)) return true;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !makeFolders(path.substr(0, slash), made))
      return false;
    if (::mkdirat(root_, path.c_str(), kKeptPermissions) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::fstatat(root_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return false;
    made.insert(path);
    return true;
  }

  // Jobs go to the workers in batches: one wake-up for many small files.
  bool queue(Job job) {
    pending_.push_back(job);
    return pending_.size() < kBatch || flushJobs();
  }

  bool flushJobs() {
    if (pending_.empty()) return true;
    {
      std::unique_lock lock(mutex_);
      roomFreed_.wait(lock, [&] { return stopped_ || jobs_.size() < kMostQueued; });
      if (stopped_) return false;
      jobs_.insert(jobs_.end(), pending_.begin(), pending_.end());
    }
    if (pending_.size() == 1)
      jobsChanged_.notify_one();
    else
      jobsChanged_.notify_all();
    pending_.clear();
    return true;
  }

  void finishScan(const char* reason = nullptr) {
    if (!reason) flushJobs();
    {
      std::lock_guard lock(mutex_);
      if (reason) giveUpLocked(reason);
      scanned_ = true;
    }
    wakeAll();
  }

  // A worker: files from the queue until the scanner is done and the queue is empty.
  void work() {
    z_stream zs{};
    bool inflating = inflateInit2(&zs, -MAX_WBITS) == Z_OK;
    std::vector<unsigned char> in(kBlock), out(kBlock);
    std::vector<Job> taken;
    for (;;) {
      taken.clear();
      {
        std::unique_lock lock(mutex_);
        jobsChanged_.wait(lock, [&] { return stopped_ || !jobs_.empty() || scanned_; });
        if (stopped_ || jobs_.empty()) break;
        const bool wasFull = jobs_.size() >= kMostQueued;
        // Small files of one folder together, a large one alone: files made in one folder at
        // the same moment by several threads wait for each other in the kernel.
        std::int64_t bytes = 0;
        const std::uint32_t folder = jobs_.front().folder;
        while (!jobs_.empty() && jobs_.front().folder == folder && taken.size() < kTaken &&
               bytes < static_cast<std::int64_t>(4 * kBlock)) {
          bytes += jobs_.front().compressed;
          taken.push_back(jobs_.front());
          jobs_.pop_front();
        }
        if (wasFull && jobs_.size() < kMostQueued) roomFreed_.notify_one();
      }
      if (!inflating) {
        giveUp("no inflater");
        break;
      }
      for (const Job& job : taken) {
        if (const char* problem = write(job, zs, in, out)) {
          giveUp(problem);
          goto done;
        }
      }
    }
  done:
    if (inflating) inflateEnd(&zs);
  }

  const char* write(const Job& job, z_stream& zs, std::vector<unsigned char>& in,
                    std::vector<unsigned char>& out) {
    std::string path;
    timespec mtime{};
    {
      std::lock_guard lock(entriesMutex_);
      path = entries_[job.index].name;
      mtime = entries_[job.index].mtime;
    }
    const int fd = openBelow(root_, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return "a file cannot be made";
    struct Closer {
      int fd;
      ~Closer() {
        if (fd >= 0) ::close(fd);
      }
    } closer{fd};
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::int64_t read = 0, written = 0;
    auto put = [&](const unsigned char* data, std::size_t size) {
      if (static_cast<std::int64_t>(size) > job.size - written) return false;
      crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
      if (!FileWriter::writeAll(fd, reinterpret_cast<const char*>(data), size, written))
        return false;
      written += static_cast<std::int64_t>(size);
      return true;
    };
    bool ended = !job.deflated;
    if (job.deflated) inflateReset(&zs);
    while (read < job.compressed) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::int64_t>(kBlock, job.compressed - read));
      if (!readAt(job.dataStart + read, in.data(), piece)) return "the body ended inside a file";
      read += static_cast<std::int64_t>(piece);
      if (!job.deflated) {
        if (!put(in.data(), piece)) return "a file cannot be written";
        continue;
      }
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(piece);
      while (zs.avail_in > 0 && !ended) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return "a file is damaged";
        if (!put(out.data(), out.size() - zs.avail_out)) return "a file is longer than declared";
        if (rc == Z_STREAM_END) ended = true;
        if (rc == Z_BUF_ERROR) break;
      }
      if (ended && (zs.avail_in > 0 || read < job.compressed)) return "a file has data after it";
    }
    // Output inflate still holds once all input is in.
    while (job.deflated && !ended) {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_FINISH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return "a file is damaged";
      if (!put(out.data(), out.size() - zs.avail_out)) return "a file is longer than declared";
      if (rc == Z_STREAM_END) ended = true;
      else if (out.size() == zs.avail_out) return "a file ends short";
    }
    if (written != job.size) return "a file is shorter than declared";
    if (crc != job.crc) return "a file's checksum is wrong";
    const timespec times[2] = {mtime, mtime};
    ::futimens(fd, times);
    closer.fd = -1;
    if (::close(fd) != 0) return "a file cannot be written";
    return nullptr;
  }

  // The header pass over the whole archive; the error of a refused archive, or *mismatch when
  // it cannot be read here (the fallback then tells).
  ErrorPtr readCentralDirectory(const std::string& archivePath, Plan& plan, bool& empty,
                                std::string& mismatch) {
    const int pinned = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (pinned < 0) {
      mismatch = "the archive cannot be opened";
      return nullptr;
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{pinned};
    const std::string source = "/proc/self/fd/" + std::to_string(pinned);
    empty = isEmptyArchive(source);
    return empty ? nullptr : planExtraction(archivePath, plan, source);
  }

  // The central directory against the stream; false with mismatch (use the fallback) or refused
  // (a file that cannot be given its mode, a link that cannot be made).
  bool complete(const Plan& plan, bool empty, std::string& mismatch, ErrorPtr& refused) {
    if (empty) {
      if (entries_.empty()) return true;
      mismatch = "the central directory lists no entries";
      return false;
    }
    const std::size_t count = plan.files.size();
    if (entries_.size() != count) {
      mismatch = "the central directory lists other entries";
      return false;
    }
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < count; ++i) {
      const StreamEntry& e = entries_[i];
      const mode_t type = plan.types[i];
      const bool same =
          type == 0 ? e.skipped
          : e.skipped || e.name != plan.names[i] ? false
          : type == AE_IFDIR                     ? e.folder
          : type == AE_IFLNK                     ? !e.folder
                                                 : !e.folder && plan.files[i] != Share::none &&
                                   e.size == plan.sizes[i];
      if (!same) {
        mismatch = "the central directory differs from the local headers";
        return false;
      }
      if (type == AE_IFLNK) links.push_back(i);
    }
    // The links were unpacked as files holding their targets: they make way for the links.
    for (std::size_t i : links) {
      if (::unlinkat(root_, entries_[i].name.c_str(), 0) != 0) {
        refused = Error::fromErrno(errno, entries_[i].name, true);
        return false;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (plan.types[i] != AE_IFREG) continue;
      const StreamEntry& e = entries_[i];
      const bool modeDiffers = plan.modes[i] != e.mode;
      const bool timeDiffers =
          plan.times[i].tv_sec != e.mtime.tv_sec || plan.times[i].tv_nsec != e.mtime.tv_nsec;
      if (!modeDiffers && !timeDiffers) continue;
      const int fd = openBelow(root_, e.name, O_RDONLY, 0);
      bool ok = fd >= 0;
      if (ok && modeDiffers) ok = ::fchmod(fd, plan.modes[i]) == 0;
      if (ok && timeDiffers) {
        const timespec times[2] = {plan.times[i], plan.times[i]};
        ok = ::futimens(fd, times) == 0;
      }
      const int err = errno;
      if (fd >= 0) ::close(fd);
      if (!ok) {
        refused = Error::fromErrno(err, e.name, true);
        return false;
      }
    }
    if ((refused = finishLinksAndFolders(root_, plan))) return false;
    return true;
  }

  void emptyFolder() {
    auto& fm = FileManager::defaultManager();
    if (auto names = fm.contentsOfDirectoryAtPath(folder_))
      for (const auto& name : *names) fm.removeItemAtPath(folder_ + "/" + name);
  }

  const std::string bodyPath_;
  const std::string folder_;
  int root_ = -1;
  int body_ = -1;
  mode_t umask_ = 022;
  std::int64_t block_ = 4096;
  std::int64_t budget_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t inodes_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;      // readers of the body
  std::condition_variable jobsChanged_;  // workers
  std::condition_variable roomFreed_;    // the scanner, when the queue is full
  std::int64_t available_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  bool scanned_ = false;
  std::string reason_;
  std::deque<Job> jobs_;
  // The scanner's own: jobs not yet queued, and the window of the body it reads headers from.
  std::vector<Job> pending_;
  std::vector<unsigned char> window_;
  std::int64_t windowStart_ = 0;

  std::mutex entriesMutex_;
  std::deque<StreamEntry> entries_;

  std::thread scanner_;
  std::vector<std::thread> workers_;
};

StreamingZipExtraction::StreamingZipExtraction(std::string bodyPath, std::string folder,
                                               std::int64_t bodyBytes,
                                               ZipExtractionOptions options)
    : impl_(std::make_unique<Impl>(std::move(bodyPath), std::move(folder), bodyBytes, options)) {}
StreamingZipExtraction::~StreamingZipExtraction() = default;
void StreamingZipExtraction::bodyWritten(std::int64_t bytes) { impl_->bodyWritten(bytes); }
void StreamingZipExtraction::bodyRestarted() { impl_->bodyRestarted(); }
void StreamingZipExtraction::bodyEnded() { impl_->bodyEnded(); }
ErrorPtr StreamingZipExtraction::finish(const std::string& archivePath) {
  return impl_->finish(archivePath);
}
void StreamingZipExtraction::cancel() { impl_->cancel(); }
std::string StreamingZipExtraction::fallbackReason() const { return impl_->fallbackReason(); }

}  // namespace sys
