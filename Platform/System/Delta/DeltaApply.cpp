// ZSTD_d_stableOutBuffer: the decoder writes straight into the mapped new file and keeps its
// window there, instead of a window buffer as large as the file on the heap.
#define ZSTD_STATIC_LINKING_ONLY
#include "Platform/System/Delta/DeltaApply.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Foundation/Digest.h"
#include "Platform/System/Delta/DeltaFormat.h"
#include "Platform/System/Delta/MappedFile.h"
#include "Platform/System/Delta/Processors.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/FileDescriptor.h"

namespace sys::delta {

namespace {

using foundation::Error;
using foundation::ErrorPtr;

// What an unpacked package keeps of a mode: nothing another user may write, no set-ID bits.
constexpr mode_t kKeptPermissions = 0755;
// Room left free beside the new tree, as the unpacking leaves it.
constexpr std::uint64_t kFreeSpaceMargin = 8 << 20;
// Decoded bytes after which the pages of both mapped files are handed back to the kernel.
constexpr std::size_t kReleaseEvery = 8 << 20;
// Below this much to build, one thread does it all: threads would cost more than they save.
constexpr std::uint64_t kBytesForThreads = 4 << 20;
constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kFeedPerCall = 4 << 10;

ErrorPtr deltaError(long code, const std::string& path, const std::string& why) {
  return Error::make(DeltaErrorDomain, code,
                     {{foundation::NSFilePathErrorKey, path},
                      {foundation::NSLocalizedDescriptionKey, why + ": " + path},
                      {foundation::NSLocalizedFailureReasonErrorKey, why}});
}

struct Record {
  std::uint8_t kind = 0;
  std::string path;
  mode_t mode = 0;
  std::string target;
  std::string oldPath;
  std::string oldSHA256;  // 32 bytes
  std::uint64_t size = 0;
  std::string sha256;  // 32 bytes
  std::uint64_t frameOffset = 0, frameLength = 0;
};

// Sequential reads of the delta file with the offset known, for the first pass.
class Reader {
 public:
  Reader(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
  std::uint64_t offset() const { return offset_; }
  std::uint64_t left() const { return fileSize_ - offset_; }
  bool bytes(std::string& out, std::size_t n) {
    if (n > left()) return false;
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset_ + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<std::size_t>(r);
    }
    offset_ += n;
    return true;
  }
  bool u8(std::uint8_t& v) {
    std::string b;
    if (!bytes(b, 1)) return false;
    v = static_cast<std::uint8_t>(b[0]);
    return true;
  }
  // A little-endian number of the format.
  template <typename Number>
  bool little(Number& v) {
    std::string b;
    if (!bytes(b, sizeof v)) return false;
    v = 0;
    for (int i = sizeof v - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return true;
  }
  bool u32(std::uint32_t& v) { return little(v); }
  bool u64(std::uint64_t& v) { return little(v); }
  bool string(std::string& out) {
    std::uint32_t n = 0;
    return u32(n) && n <= format::kMaximumPathBytes && bytes(out, n);
  }
  bool skip(std::uint64_t n) {
    if (n > left()) return false;
    offset_ += n;
    return true;
  }

 private:
  int fd_;
  std::uint64_t fileSize_;
  std::uint64_t offset_ = 0;
};

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// A relative path of named parts only: what every item of a bundle's tree is.
bool isCleanPath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
  for (const auto& part : components(path))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link's target resolves inside the bundle: relative, never climbing above the tree's folder
// from the folder that holds the link.
bool targetStaysInside(const std::string& linkPath, const std::string& target) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos)
    return false;
  long depth = linkPath.find('/') == std::string::npos
                   ? 0
                   : static_cast<long>(components(parentOf(linkPath)).size());
  for (const auto& part : components(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

struct Parsed {
  std::vector<Record> records;
  std::string treeSHA256;  // 32 bytes
  DeltaInfo info;
};

std::optional<Parsed> parse(int fd, const std::string& deltaPath, ErrorPtr* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    foundation::setError(error, Error::fromErrno(errno, deltaPath, false));
    return std::nullopt;
  }
  Reader in(fd, static_cast<std::uint64_t>(st.st_size));
  auto damaged = [&](const std::string& why) -> std::optional<Parsed> {
    foundation::setError(error, deltaError(DeltaDamagedError, deltaPath,
                                           why + " (at byte " + std::to_string(in.offset()) + ")"));
    return std::nullopt;
  };
  std::string magic;
  if (!in.bytes(magic, sizeof format::kMagic) ||
      magic != std::string(format::kMagic, sizeof format::kMagic))
    return damaged("not a delta file of this format");
  Parsed parsed;
  std::set<std::string> folders;
  std::string previous;
  for (;;) {
    Record r;
    if (!in.u8(r.kind) || !in.string(r.path)) return damaged("the file ends inside a record");
    if (r.kind == format::kEnd) {
      if (!r.path.empty() || !in.bytes(parsed.treeSHA256, 32))
        return damaged("a malformed end record");
      if (in.left() != 0) return damaged("bytes after the end record");
      break;
    }
    if (parsed.records.empty()) {
      if (r.kind != format::kFolder || r.path != ".")
        return damaged("the listing does not open with the bundle's folder");
    } else {
      if (!isCleanPath(r.path)) return damaged("an item's path leaves the bundle: " + r.path);
      if (!precedes(previous, r.path)) return damaged("items out of order at " + r.path);
      if (!folders.count(parentOf(r.path)))
        return damaged("an item below something that is no folder: " + r.path);
    }
    previous = r.path;
    bool ok = true;
    std::uint32_t mode = 0;
    switch (r.kind) {
      case format::kFolder:
        ok = in.u32(mode);
        folders.insert(r.path);
        break;
      case format::kLink:
        ok = in.string(r.target);
        if (ok && !targetStaysInside(r.path, r.target))
          return damaged("a link that leaves the bundle: " + r.path);
        break;
      case format::kSame:
        ok = in.u32(mode) && in.string(r.oldPath) && in.u64(r.size) && in.bytes(r.sha256, 32);
        ++parsed.info.sameFiles;
        break;
      case format::kPatch:
        ok = in.u32(mode) && in.string(r.oldPath) && in.bytes(r.oldSHA256, 32) && in.u64(r.size) &&
             in.bytes(r.sha256, 32) && in.u64(r.frameLength);
        ++parsed.info.patchedFiles;
        break;
      case format::kNew:
        ok = in.u32(mode) && in.u64(r.size) && in.bytes(r.sha256, 32) && in.u64(r.frameLength);
        ++parsed.info.newFiles;
        break;
      default:
        return damaged("an unknown kind of record");
    }
    if (!ok) return damaged("the file ends inside a record");
    r.mode = static_cast<mode_t>(mode & kKeptPermissions);
    if ((r.kind == format::kSame || r.kind == format::kPatch) && !isCleanPath(r.oldPath))
      return damaged("an installed file's path leaves the bundle: " + r.oldPath);
    if (r.kind == format::kPatch || r.kind == format::kNew) {
      if ((r.size == 0) != (r.frameLength == 0) || (r.kind == format::kPatch && r.size == 0))
        return damaged("a frame that does not fit its file: " + r.path);
      r.frameOffset = in.offset();
      if (!in.skip(r.frameLength)) return damaged("a frame past the end of the file: " + r.path);
    }
    if (r.size > (std::uint64_t{1} << 48)) return damaged("an impossible size: " + r.path);
    parsed.info.newTreeBytes += r.size;
    parsed.records.push_back(std::move(r));
  }
  if (parsed.records.empty()) return damaged("an empty listing");
  parsed.info.entries = parsed.records.size();
  parsed.info.treeSHA256 =
      foundation::hexDigits(reinterpret_cast<const std::uint8_t*>(parsed.treeSHA256.data()), 32);
  return parsed;
}

// Opens path below root, resolved by the kernel: never above root, never through a link.
int openBelow(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

std::string digestText(const std::string& raw) {
  return foundation::hexDigits(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
}

class Applier {
 public:
  Applier(const std::string& deltaPath, int deltaFd, const std::string& installedRoot,
          int installedFd, const std::string& staging, int stagingFd, DeltaApplyReport& report)
      : deltaPath_(deltaPath),
        deltaFd_(deltaFd),
        installedRoot_(installedRoot),
        installedFd_(installedFd),
        staging_(staging),
        stagingFd_(stagingFd),
        report_(report) {}

  // Folders and links first, in listing order; then the files, on up to threads threads that
  // each take the next file not yet taken. The error reported is the one of the first record
  // (in listing order) that failed, as one thread going through them in order would meet it:
  // every record before it was taken before it and is finished, whatever happens.
  ErrorPtr build(const Parsed& parsed, unsigned threads) {
    std::vector<TreeEntry> built(parsed.records.size());
    std::vector<std::size_t> files;
    std::uint64_t fileBytes = 0;
    for (std::size_t i = 0; i < parsed.records.size(); ++i) {
      const Record& r = parsed.records[i];
      TreeEntry& entry = built[i];
      entry.path = r.path;
      entry.mode = r.mode;
      ErrorPtr error;
      switch (r.kind) {
        case format::kFolder:
          entry.type = EntryType::Folder;
          if (r.path != "." && ::mkdirat(parentFd(r.path, &error), nameOf(r.path).c_str(), 0700))
            error = error ? error : Error::fromErrno(errno, stagedPath(r.path), true);
          break;
        case format::kLink:
          entry.type = EntryType::Link;
          entry.mode = 0;
          entry.target = r.target;
          if (::symlinkat(r.target.c_str(), parentFd(r.path, &error), nameOf(r.path).c_str()))
            error = error ? error : Error::fromErrno(errno, stagedPath(r.path), true);
          break;
        default:
          entry.type = EntryType::File;
          entry.size = r.size;
          files.push_back(i);
          fileBytes += r.size;
          ++(r.kind == format::kSame    ? report_.sameFiles
             : r.kind == format::kPatch ? report_.patchedFiles
                                        : report_.newFiles);
          break;
      }
      parent_.reset();
      if (error) return error;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::size_t failedAt = files.size();
    ErrorPtr failure;
    auto work = [&] {
      Worker worker;
      worker.dctx.reset(ZSTD_createDCtx());
      worker.buffer.resize(kReadChunk);
      for (;;) {
        const std::size_t n = next.fetch_add(1);
        if (n >= files.size() || stop.load()) return;
        const Record& r = parsed.records[files[n]];
        ErrorPtr error = worker.dctx ? file(r, worker, &built[files[n]].sha256)
                                     : deltaError(DeltaDamagedError, deltaPath_, "no decoder");
        if (error) {
          std::lock_guard lock(failureMutex);
          if (n < failedAt) {
            failedAt = n;
            failure = std::move(error);
          }
          stop = true;
          return;
        }
      }
    };
    if (fileBytes < kBytesForThreads) threads = 1;
    threads = static_cast<unsigned>(
        std::min<std::size_t>(threads, std::max<std::size_t>(files.size(), 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    if (failure) return failure;
    // Folder modes last and deepest first, so a folder without write permission is still filled.
    for (auto it = parsed.records.rbegin(); it != parsed.records.rend(); ++it) {
      if (it->kind != format::kFolder) continue;
      FileDescriptor fd(openBelow(stagingFd_, it->path, O_RDONLY | O_DIRECTORY, 0));
      if (!fd.valid() || ::fchmod(fd.get(), it->mode) != 0)
        return Error::fromErrno(errno, stagedPath(it->path), true);
    }
    report_.reflinkedFiles = reflinked_.load();
    report_.treeSHA256 = treeDigest(built);
    if (report_.treeSHA256 != digestText(parsed.treeSHA256))
      return deltaError(DeltaTreeMismatchError, staging_,
                        "the tree built is not the one the delta names");
    return nullptr;
  }

 private:
  std::string stagedPath(const std::string& path) const {
    return path == "." ? staging_ : staging_ + "/" + path;
  }
  std::string installedPath(const std::string& path) const { return installedRoot_ + "/" + path; }

  // The folder that holds path, opened below staging; -1 with the error set when it cannot be.
  int parentFd(const std::string& path, ErrorPtr* error) {
    const std::string parent = parentOf(path);
    parent_ = FileDescriptor(openBelow(stagingFd_, parent, O_PATH | O_DIRECTORY, 0));
    if (!parent_.valid()) *error = Error::fromErrno(errno, stagedPath(parent), true);
    return parent_.get();
  }

  ErrorPtr sourceMismatch(const Record& r, const std::string& why) const {
    return deltaError(DeltaSourceMismatchError, installedPath(r.oldPath), why);
  }

  // The installed file a same or patch record names, open for reading, with its size.
  ErrorPtr openSource(const Record& r, FileDescriptor* fd, std::uint64_t* size) const {
    *fd = FileDescriptor(openBelow(installedFd_, r.oldPath, O_RDONLY, 0));
    struct stat st;
    if (!fd->valid() || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
      return sourceMismatch(r, "the installed bundle has no such plain file");
    *size = static_cast<std::uint64_t>(st.st_size);
    return nullptr;
  }

  // What one building thread owns: its decoder and its read buffer.
  struct FreeDCtx {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
  };
  struct Worker {
    std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx;
    std::vector<char> buffer;
  };

  ErrorPtr file(const Record& r, Worker& worker, std::string* sha256) {
    FileDescriptor out(openBelow(stagingFd_, r.path, O_RDWR | O_CREAT | O_EXCL, 0600));
    if (!out.valid()) return Error::fromErrno(errno, stagedPath(r.path), true);
    ErrorPtr error;
    std::string measured;
    if (r.kind == format::kSame)
      error = same(r, out.get(), worker, &measured);
    else
      error = decode(r, out.get(), worker, &measured);
    if (error) return error;
    if (::fchmod(out.get(), r.mode) != 0) return Error::fromErrno(errno, stagedPath(r.path), true);
    *sha256 = digestText(measured);
    return nullptr;
  }

  // The copy is made first and its digest taken from the copy: one read, and what is checked is
  // what stays in staging, whatever happens to the installed file meanwhile.
  ErrorPtr same(const Record& r, int out, Worker& worker, std::string* measured) {
    FileDescriptor source;
    std::uint64_t size = 0;
    if (auto error = openSource(r, &source, &size)) return error;
    if (size != r.size)
      return sourceMismatch(r, "the installed file is not the one the delta was made against");
    const CloneResult cloned = cloneFileContent(source.get(), out, size);
    if (!cloned.ok) return Error::fromErrno(cloned.error, stagedPath(r.path), true);
    if (cloned.method == CloneMethod::Reflink) ++reflinked_;
    foundation::SHA256Digest digest;
    std::vector<char>& buffer = worker.buffer;
    for (std::uint64_t done = 0; done < size;) {
      ssize_t n = ::pread(out, buffer.data(), std::min<std::uint64_t>(buffer.size(), size - done),
                          static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Error::fromErrno(n < 0 ? errno : EIO, stagedPath(r.path), false);
      digest.update(buffer.data(), static_cast<std::size_t>(n));
      done += static_cast<std::uint64_t>(n);
    }
    auto bytes = digest.finish();
    *measured = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (*measured != r.sha256)
      return sourceMismatch(r, "the installed file is not the one the delta was made against");
    return nullptr;
  }

  ErrorPtr decode(const Record& r, int out, Worker& worker, std::string* measured) {
    std::vector<char>& buffer_ = worker.buffer;
    foundation::SHA256Digest digest;
    FileDescriptor source;
    MappedFile old;
    if (r.kind == format::kPatch) {
      std::uint64_t size = 0;
      if (auto error = openSource(r, &source, &size)) return error;
      old = MappedFile(source.get(), size);
      if (!old.valid()) return Error::fromErrno(errno, installedPath(r.oldPath), false);
      foundation::SHA256Digest oldDigest;
      for (std::size_t at = 0; at < old.size(); at += kReleaseEvery) {
        const std::size_t n = std::min(kReleaseEvery, old.size() - at);
        oldDigest.update(old.data() + at, n);
        old.release(at, n);
      }
      auto bytes = oldDigest.finish();
      if (std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != r.oldSHA256)
        return sourceMismatch(r, "the installed file is not the one the patch was made against");
    }
    if (r.size == 0) {
      auto bytes = digest.finish();
      *measured = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return *measured == r.sha256 ? nullptr : resultMismatch(r);
    }
    if (::ftruncate(out, static_cast<off_t>(r.size)) != 0)
      return Error::fromErrno(errno, stagedPath(r.path), true);
    void* mapped = ::mmap(nullptr, r.size, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
    if (mapped == MAP_FAILED) return Error::fromErrno(errno, stagedPath(r.path), true);
    struct Unmap {
      void* p;
      std::size_t n;
      ~Unmap() { ::munmap(p, n); }
    } unmap{mapped, r.size};
    char* target = static_cast<char*>(mapped);

    ZSTD_DCtx* dctx = worker.dctx.get();
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_stableOutBuffer, 1);
    if (old.size() > 0 && ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, old.data(), old.size())))
      return deltaError(DeltaDamagedError, deltaPath_, "the patch's prefix is refused");

    ZSTD_outBuffer output{target, r.size, 0};
    // The frame is read 1 MiB at a time but handed to the decoder a few KiB per call: a patch
    // of matches into the old file makes megabytes of a few bytes, and only between calls can
    // the pages decoded so far be handed back.
    ZSTD_inBuffer input{buffer_.data(), 0, 0};
    std::size_t filled = 0;
    std::uint64_t read = 0;
    std::size_t hashed = 0, released = 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (;;) {
      if (input.pos == filled && read < r.frameLength) {
        const std::size_t want = std::min<std::uint64_t>(buffer_.size(), r.frameLength - read);
        ssize_t n =
            ::pread(deltaFd_, buffer_.data(), want, static_cast<off_t>(r.frameOffset + read));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error::fromErrno(n < 0 ? errno : EIO, deltaPath_, false);
        filled = static_cast<std::size_t>(n);
        input = {buffer_.data(), 0, 0};
        read += static_cast<std::uint64_t>(n);
      }
      input.size = std::min(filled, input.pos + kFeedPerCall);
      const std::size_t before = output.pos, consumed = input.pos;
      const std::size_t ret = ZSTD_decompressStream(dctx, &output, &input);
      if (ZSTD_isError(ret))
        return deltaError(DeltaDamagedError, deltaPath_,
                          "the frame of " + r.path + " does not decode: " + ZSTD_getErrorName(ret));
      digest.update(target + hashed, output.pos - hashed);
      hashed = output.pos;
      if (output.pos - released >= kReleaseEvery) {
        const std::size_t upTo = output.pos / static_cast<std::size_t>(page) * page;
        ::madvise(target + released, upTo - released, MADV_DONTNEED);
        released = upTo;
        old.release();
      }
      if (ret == 0) break;
      const bool stuck = output.pos == before && input.pos == consumed;
      if ((input.pos == filled && read == r.frameLength && stuck) ||
          (output.pos == output.size && stuck))
        return deltaError(DeltaDamagedError, deltaPath_,
                          "the frame of " + r.path + " does not end where its file does");
      if (stuck) input.size = filled;  // never seen: the decoder takes what it is given
    }
    if (output.pos != r.size || input.pos != filled || read != r.frameLength)
      return deltaError(DeltaDamagedError, deltaPath_,
                        "the frame of " + r.path + " does not end where its file does");
    auto bytes = digest.finish();
    *measured = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return *measured == r.sha256 ? nullptr : resultMismatch(r);
  }

  ErrorPtr resultMismatch(const Record& r) const {
    return deltaError(DeltaResultMismatchError, stagedPath(r.path),
                      r.kind == format::kPatch ? "the patched file is not the expected one"
                                               : "the new file is not the expected one");
  }

  const std::string& deltaPath_;
  int deltaFd_;
  const std::string& installedRoot_;
  int installedFd_;
  const std::string& staging_;
  int stagingFd_;
  DeltaApplyReport& report_;
  std::atomic<std::uint64_t> reflinked_{0};
  FileDescriptor parent_;
};

ErrorPtr checkFreeSpace(const std::string& folder, const DeltaInfo& info) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0 || vfs.f_frsize == 0) return nullptr;
  const std::uint64_t block = vfs.f_frsize;
  const std::uint64_t needed = info.newTreeBytes + info.entries * block + kFreeSpaceMargin;
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * block;
  if (needed <= free && (vfs.f_files == 0 || info.entries <= vfs.f_favail)) return nullptr;
  return Error::make(foundation::NSCocoaErrorDomain, foundation::NSFileWriteOutOfSpaceError,
                     {{foundation::NSFilePathErrorKey, folder},
                      {foundation::NSLocalizedFailureReasonErrorKey,
                       "the new bundle needs " + std::to_string(needed) + " bytes, " +
                           std::to_string(free) + " are free"}});
}

}  // namespace

std::optional<DeltaInfo> inspectDelta(const std::string& deltaPath, ErrorPtr* error) {
  FileDescriptor fd(::open(deltaPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    foundation::setError(error, Error::fromErrno(errno, deltaPath, false));
    return std::nullopt;
  }
  auto parsed = parse(fd.get(), deltaPath, error);
  if (!parsed) return std::nullopt;
  return parsed->info;
}

ErrorPtr applyDelta(const std::string& deltaPath, const std::string& installedRoot,
                    const std::string& staging, const DeltaApplyOptions& options,
                    DeltaApplyReport* report) {
  FileDescriptor delta(::open(deltaPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!delta.valid()) return Error::fromErrno(errno, deltaPath, false);
  ErrorPtr error;
  auto parsed = parse(delta.get(), deltaPath, &error);
  if (!parsed) return error;
  if (options.expectedTreeSHA256 && *options.expectedTreeSHA256 != parsed->info.treeSHA256)
    return deltaError(DeltaTreeMismatchError, deltaPath,
                      "the delta builds another tree than the package names");
  const auto slash = staging.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : staging.substr(0, slash);
  if (auto full = checkFreeSpace(parent, parsed->info)) return full;

  FileDescriptor installed(
      ::open(installedRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!installed.valid())
    return deltaError(DeltaSourceMismatchError, installedRoot, "no installed bundle to build on");
  if (::mkdir(staging.c_str(), 0700) != 0) return Error::fromErrno(errno, staging, true);
  FileDescriptor root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return Error::fromErrno(errno, staging, true);

  DeltaApplyReport local;
  Applier applier(deltaPath, delta.get(), installedRoot, installed.get(), staging, root.get(),
                  report ? *report : local);
  return applier.build(*parsed,
                       options.maximumThreads ? options.maximumThreads : usableProcessors());
}

}  // namespace sys::delta
