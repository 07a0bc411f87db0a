// The worker pool of the in-process unpacking: the header pass (Zip/ExtractionPlan) decides what is
// written, then one walk reads the small files and hands them to writer threads while threads with
// readers of their own inflate the large files; every file is made by the safe writer
// (Zip/FileWriter), the archive read by Zip/ArchiveReader.
#include "Platform/System/ZipExtraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "Platform/System/Zip/ArchiveReader.h"
#include "Platform/System/Zip/ExtractionPlan.h"
#include "Platform/System/Zip/FileWriter.h"
#include "Platform/System/Zip/FreeSpace.h"

namespace sys {

using namespace foundation;
using namespace zip;

namespace {

// Below these sizes one thread is done before more threads have opened the archive.
constexpr std::int64_t kParallelBytes = 8 << 20;
constexpr std::size_t kParallelFiles = 64;
constexpr unsigned kMostThreads = 8;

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
  Extraction(const std::string& archivePath, const std::string& source, int root,
             const Plan& plan)
      : archivePath_(archivePath),
        source_(source),
        root_(root),
        plan_(plan),
        writer_(archivePath, root),
        claimed_(plan.files.size()) {}

  ErrorPtr makeFolders() {
    for (const auto& folder : plan_.folders) {
      if (::mkdirat(root_, folder.c_str(), kKeptPermissions) != 0 && errno != EEXIST)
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
    Reader reader = openReader(archivePath_, kWalkBlock, &error, source_);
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
      const std::int64_t declared = plan_.sizes[index];  // at most kLargeFile
      file.data.reserve(static_cast<std::size_t>(declared));
      if (auto failure = readAll(reader.get(), file.data, declared, *file.path))
        return fail(failure);
      if (!handOn) {
        if (auto failure = writer_.writeSmall(*file.path, file.attributes, file.data))
          return fail(failure);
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
        if (auto failure = writer_.writeSmall(*file.path, file.attributes, file.data))
          return fail(failure);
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
    Reader reader = openReader(archivePath_, kLargeBlock, &error, source_);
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
      if (auto failure =
              writer_.writeLarge(reader.get(), entry, plan_.paths[index], plan_.sizes[index]))
        return fail(failure);
    }
  }

  // Links, then the modes and times of the folders.
  void finish() {
    if (failed_.load()) return;
    if (auto failure = finishLinksAndFolders(root_, plan_)) fail(failure);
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

  // The entry's data, held to its declared size: reading stops the moment it inflates past it.
  ErrorPtr readAll(archive* reader, std::string& data, std::int64_t declared,
                   const std::string& path) const {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      int rc = archive_read_data_block(reader, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      // A wrong checksum or a cut stream: the file is not what was packed.
      if (rc != ARCHIVE_OK) return damaged(reader);
      if (offset < 0 || offset > declared || static_cast<std::int64_t>(size) > declared - offset)
        return wrongSize(archivePath_, path, declared, true);
      if (static_cast<std::size_t>(offset) > data.size())
        data.resize(static_cast<std::size_t>(offset));
      data.append(static_cast<const char*>(block), size);
    }
    if (static_cast<std::int64_t>(data.size()) != declared)
      return wrongSize(archivePath_, path, declared, false);
    return nullptr;
  }

  ErrorPtr damaged(archive* reader) const { return damagedArchive(archivePath_, reader); }

  const std::string& archivePath_;
  const std::string& source_;
  const int root_;
  const Plan& plan_;
  const zip::FileWriter writer_;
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
  // Every walk below opens the archive anew: each opens this one file, so that an archive
  // moved to archivePath meanwhile is never read in part.
  const int pinned = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (pinned < 0) return Error::fromErrno(errno, archivePath, false);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{pinned};
  const std::string source = "/proc/self/fd/" + std::to_string(pinned);
  if (isEmptyArchive(source)) return nullptr;
  Plan plan;
  if (auto error = planExtraction(archivePath, plan, source)) return error;

  int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Error::fromErrno(errno, folder, true);
  // Refused before anything is written when it cannot fit; then nothing grows past what it
  // declares, so what passes here cannot fill the file system.
  if (auto error = checkFreeSpace(root, folder, plan)) {
    ::close(root);
    return error;
  }
  Extraction extraction(archivePath, source, root, plan);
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
