#include "Platform/System/Delta/DeltaWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <map>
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

using foundation::ErrorPtr;

std::string joinPath(const std::string& root, const std::string& relative) {
  return relative == "." ? root : root + "/" + relative;
}

// The output file, written in order and digested as it goes.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) {
    digest_.update(data, size);
    bytes_ += size;
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  std::uint64_t bytes() const { return bytes_; }
  std::string sha256() { return foundation::SHA256Digest::hexString(digest_.finish()); }

 private:
  int fd_;
  std::uint64_t bytes_ = 0;
  foundation::SHA256Digest digest_;
};

struct Mapped {
  FileDescriptor fd;
  MappedFile map;
};

std::optional<Mapped> mapFile(const std::string& path, std::uint64_t size, ErrorPtr* error) {
  Mapped m;
  m.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!m.fd.valid()) {
    foundation::setError(error, foundation::Error::fromErrno(errno, path, false));
    return std::nullopt;
  }
  m.map = MappedFile(m.fd.get(), size);
  if (!m.map.valid()) {
    foundation::setError(error, foundation::Error::fromErrno(errno, path, false));
    return std::nullopt;
  }
  return m;
}

// The smallest window that spans size bytes.
unsigned windowLogFor(std::uint64_t size) {
  unsigned log = 10;
  while (log < 31 && (std::uint64_t{1} << log) < size) ++log;
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  if (static_cast<int>(log) > bounds.upperBound) log = static_cast<unsigned>(bounds.upperBound);
  return log;
}

// One zstd frame of data, against prefix when given; absent on a library failure.
std::optional<std::string> compress(ZSTD_CCtx* cctx, int level, const MappedFile& data,
                                    const MappedFile* prefix) {
  ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  if (prefix) {
    // A window over the whole old file and the new one, so that every match into the old file
    // can be reached from anywhere in the new one, and long-distance matching to find them.
    const std::uint64_t span = prefix->size() + data.size();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, static_cast<int>(windowLogFor(span)));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    if (ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, prefix->data(), prefix->size())))
      return std::nullopt;
  }
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(n);
  return out;
}

ErrorPtr libraryError(const std::string& path, const char* what) {
  return foundation::Error::make(
      foundation::NSCocoaErrorDomain, foundation::NSFileWriteUnknownError,
      {{foundation::NSFilePathErrorKey, path},
       {foundation::NSLocalizedFailureReasonErrorKey, std::string("zstd: ") + what}});
}

// A patch of at most this share of its file is taken without compressing the file on its own.
constexpr std::uint64_t kSmallPatchShare = 32;

// What the writer does with one file of the new tree.
struct Plan {
  enum Kind { Same, Change } kind = Change;
  const TreeEntry* old = nullptr;  // Same: the old file with its content; Change: the old file
                                   // at its path, when there is one to patch against
};

// A changed file's frames: compressed on its own, and as a patch when it has an old file.
struct Frames {
  std::optional<std::string> fresh, patch;
  std::string oldSHA256;  // raw, of the old file patched against
  ErrorPtr error;
};

Frames makeFrames(ZSTD_CCtx* cctx, int level, const std::string& oldRoot,
                  const std::string& newRoot, const TreeEntry& entry, const TreeEntry* old) {
  Frames frames;
  const std::string newPath = joinPath(newRoot, entry.path);
  auto newFile = mapFile(newPath, entry.size, &frames.error);
  if (!newFile) return frames;
  if (entry.size == 0) {
    frames.fresh = std::string();
    return frames;
  }
  if (old && old->size > 0) {
    const std::string oldPath = joinPath(oldRoot, old->path);
    auto oldFile = mapFile(oldPath, old->size, &frames.error);
    if (!oldFile) return frames;
    foundation::SHA256Digest digest;
    digest.update(oldFile->map.data(), oldFile->map.size());
    auto bytes = digest.finish();
    frames.oldSHA256.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frames.patch = compress(cctx, level, newFile->map, &oldFile->map);
    if (!frames.patch) {
      frames.error = libraryError(newPath, "cannot make the patch");
      return frames;
    }
    // A patch this small leaves the file on its own nothing worth trying for.
    if (frames.patch->size() <= entry.size / kSmallPatchShare) return frames;
  }
  frames.fresh = compress(cctx, level, newFile->map, nullptr);
  if (!frames.fresh) frames.error = libraryError(newPath, "cannot compress");
  return frames;
}

// Whether the two files hold the same bytes (mapped and compared, never hashed).
bool sameContent(const std::string& a, const std::string& b, std::uint64_t size) {
  ErrorPtr ignored;
  auto first = mapFile(a, size, &ignored);
  auto second = first ? mapFile(b, size, &ignored) : std::nullopt;
  if (!second) return false;
  constexpr std::size_t kStep = 8 << 20;
  for (std::size_t at = 0; at < size; at += kStep) {
    const std::size_t n = std::min<std::size_t>(kStep, size - at);
    if (std::memcmp(first->map.data() + at, second->map.data() + at, n) != 0) return false;
    first->map.release(at, n);
    second->map.release(at, n);
  }
  return true;
}

}  // namespace

std::optional<DeltaSummary> writeDelta(const std::string& oldRoot, const std::string& newRoot,
                                       const std::string& outputPath,
                                       const DeltaWriteOptions& options, ErrorPtr* error) {
  // The old tree's digests are taken only where they are needed: its files compared with the
  // new ones directly, and the old file of each patch digested while it is mapped anyway.
  auto oldTree = listTree(oldRoot, error, false);
  if (!oldTree) return std::nullopt;
  auto newTree = listTree(newRoot, error);
  if (!newTree) return std::nullopt;
  // What the applier keeps of a mode, so that the tree it builds is the one described here.
  for (auto& entry : *newTree) entry.mode &= 0755;

  std::map<std::string, const TreeEntry*> oldByPath;
  std::multimap<std::uint64_t, TreeEntry*> oldBySize;
  for (auto& entry : *oldTree) {
    oldByPath.emplace(entry.path, &entry);
    if (entry.type == EntryType::File) oldBySize.emplace(entry.size, &entry);
  }
  // A file that moved: an old file of the same size whose digest (taken on demand) is the same.
  auto movedFrom = [&](const TreeEntry& entry) -> const TreeEntry* {
    auto [first, last] = oldBySize.equal_range(entry.size);
    int looked = 0;
    for (auto it = first; it != last && looked < 16; ++it, ++looked) {
      TreeEntry& old = *it->second;
      if (old.sha256.empty())
        old.sha256 = foundation::sha256OfFileAtPath(joinPath(oldRoot, old.path)).value_or("-");
      if (old.sha256 == entry.sha256) return &old;
    }
    return nullptr;
  };

  // The old file at each new file's path, and whether the two hold the same bytes: compared on
  // several threads, a file at a time.
  std::vector<const TreeEntry*> oldAtPath(newTree->size(), nullptr);
  std::vector<std::size_t> comparable;
  for (std::size_t i = 0; i < newTree->size(); ++i) {
    const TreeEntry& entry = (*newTree)[i];
    if (entry.type != EntryType::File) continue;
    auto at = oldByPath.find(entry.path);
    if (at == oldByPath.end() || at->second->type != EntryType::File) continue;
    oldAtPath[i] = at->second;
    if (at->second->size == entry.size) comparable.push_back(i);
  }
  std::vector<char> same(newTree->size(), 0);
  {
    std::atomic<std::size_t> next{0};
    auto compare = [&] {
      for (std::size_t k; (k = next.fetch_add(1)) < comparable.size();) {
        const std::size_t i = comparable[k];
        const TreeEntry& entry = (*newTree)[i];
        same[i] = sameContent(joinPath(oldRoot, oldAtPath[i]->path), joinPath(newRoot, entry.path),
                              entry.size);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < usableProcessors() && t < comparable.size(); ++t)
      pool.emplace_back(compare);
    compare();
    for (auto& thread : pool) thread.join();
  }

  std::vector<Plan> plans(newTree->size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < newTree->size(); ++i) {
    const TreeEntry& entry = (*newTree)[i];
    if (entry.type != EntryType::File) continue;
    const TreeEntry* old = oldAtPath[i];
    if (same[i]) {
      plans[i] = {Plan::Same, old};
    } else if (const TreeEntry* moved = movedFrom(entry)) {
      plans[i] = {Plan::Same, moved};
    } else {
      plans[i] = {Plan::Change, old};
      changed.push_back(i);
    }
  }

  ::unlink(outputPath.c_str());
  FileDescriptor fd(
      ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) {
    foundation::setError(error, foundation::Error::fromErrno(errno, outputPath, true));
    return std::nullopt;
  }
  auto fail = [&](ErrorPtr e) -> std::optional<DeltaSummary> {
    fd.reset();
    ::unlink(outputPath.c_str());
    foundation::setError(error, std::move(e));
    return std::nullopt;
  };
  auto writeFailed = [&] { return fail(foundation::Error::fromErrno(errno, outputPath, true)); };

  // The changed files' frames are made a batch at a time, one file per thread, and written in
  // listing order: at most one batch of frames is held.
  const unsigned threads = usableProcessors();
  std::vector<std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>> contexts;
  for (unsigned t = 0; t < threads; ++t) {
    contexts.emplace_back(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!contexts.back()) return fail(libraryError(outputPath, "no compression context"));
  }
  std::map<std::size_t, Frames> ready;
  std::size_t nextChanged = 0;
  auto makeBatch = [&] {
    const std::size_t count = std::min<std::size_t>(threads, changed.size() - nextChanged);
    std::vector<Frames> made(count);
    std::vector<std::thread> pool;
    for (std::size_t k = 0; k < count; ++k) {
      auto job = [&, k] {
        const std::size_t i = changed[nextChanged + k];
        made[k] = makeFrames(contexts[k].get(), options.compressionLevel, oldRoot, newRoot,
                             (*newTree)[i], plans[i].old);
      };
      if (k + 1 < count)
        pool.emplace_back(job);
      else
        job();
    }
    for (auto& thread : pool) thread.join();
    for (std::size_t k = 0; k < count; ++k) ready[changed[nextChanged + k]] = std::move(made[k]);
    nextChanged += count;
  };

  Output out(fd.get());
  DeltaSummary summary;
  if (!out.write(format::kMagic, sizeof format::kMagic)) return writeFailed();
  for (std::size_t i = 0; i < newTree->size(); ++i) {
    const TreeEntry& entry = (*newTree)[i];
    std::string record;
    if (entry.type == EntryType::Folder) {
      format::putU8(record, format::kFolder);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      if (!out.write(record)) return writeFailed();
      continue;
    }
    if (entry.type == EntryType::Link) {
      format::putU8(record, format::kLink);
      format::putString(record, entry.path);
      format::putString(record, entry.target);
      if (!out.write(record)) return writeFailed();
      continue;
    }
    const std::string digest = format::bytesOfHex(entry.sha256);
    if (plans[i].kind == Plan::Same) {
      format::putU8(record, format::kSame);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putString(record, plans[i].old->path);
      format::putU64(record, entry.size);
      record += digest;
      if (!out.write(record)) return writeFailed();
      ++summary.sameFiles;
      continue;
    }
    if (!ready.count(i)) makeBatch();
    Frames frames = std::move(ready.at(i));
    ready.erase(i);
    if (frames.error) return fail(frames.error);
    if (frames.patch && (!frames.fresh || frames.patch->size() < frames.fresh->size())) {
      format::putU8(record, format::kPatch);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putString(record, plans[i].old->path);
      record += frames.oldSHA256;
      format::putU64(record, entry.size);
      record += digest;
      format::putU64(record, frames.patch->size());
      if (!out.write(record) || !out.write(*frames.patch)) return writeFailed();
      ++summary.patchedFiles;
    } else {
      format::putU8(record, format::kNew);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putU64(record, entry.size);
      record += digest;
      format::putU64(record, frames.fresh->size());
      if (!out.write(record) || !out.write(*frames.fresh)) return writeFailed();
      ++summary.newFiles;
    }
  }
  summary.treeSHA256 = treeDigest(*newTree);
  std::string end;
  format::putU8(end, format::kEnd);
  format::putString(end, "");
  end += format::bytesOfHex(summary.treeSHA256);
  if (!out.write(end)) return writeFailed();
  if (::fsync(fd.get()) != 0) return writeFailed();
  fd.reset();
  summary.bytes = out.bytes();
  summary.sha256 = out.sha256();
  return summary;
}

}  // namespace sys::delta
