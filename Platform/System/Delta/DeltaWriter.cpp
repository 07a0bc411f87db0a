#include "Platform/System/Delta/DeltaWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <map>

#include "Platform/Foundation/Digest.h"
#include "Platform/System/Delta/DeltaFormat.h"
#include "Platform/System/Delta/MappedFile.h"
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

}  // namespace

std::optional<DeltaSummary> writeDelta(const std::string& oldRoot, const std::string& newRoot,
                                       const std::string& outputPath,
                                       const DeltaWriteOptions& options, ErrorPtr* error) {
  auto oldTree = listTree(oldRoot, error);
  if (!oldTree) return std::nullopt;
  auto newTree = listTree(newRoot, error);
  if (!newTree) return std::nullopt;

  std::map<std::string, const TreeEntry*> oldByPath, oldByContent;
  for (const auto& entry : *oldTree) {
    oldByPath.emplace(entry.path, &entry);
    if (entry.type == EntryType::File) oldByContent.emplace(entry.sha256, &entry);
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

  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) return fail(libraryError(outputPath, "no compression context"));

  Output out(fd.get());
  DeltaSummary summary;
  if (!out.write(format::kMagic, sizeof format::kMagic)) return writeFailed();
  for (const auto& entry : *newTree) {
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
    auto at = oldByPath.find(entry.path);
    const TreeEntry* oldFile =
        at != oldByPath.end() && at->second->type == EntryType::File ? at->second : nullptr;
    const TreeEntry* sameContent = oldFile && oldFile->sha256 == entry.sha256 ? oldFile : nullptr;
    if (!sameContent) {
      auto moved = oldByContent.find(entry.sha256);
      if (moved != oldByContent.end()) sameContent = moved->second;
    }
    if (sameContent) {
      format::putU8(record, format::kSame);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putString(record, sameContent->path);
      format::putU64(record, entry.size);
      record += digest;
      if (!out.write(record)) return writeFailed();
      ++summary.sameFiles;
      continue;
    }

    const std::string newPath = joinPath(newRoot, entry.path);
    auto newFile = mapFile(newPath, entry.size, error);
    if (!newFile) return fail(error ? *error : nullptr);
    std::optional<std::string> fresh, patch;
    if (entry.size > 0) {
      fresh = compress(cctx.get(), options.compressionLevel, newFile->map, nullptr);
      if (!fresh) return fail(libraryError(newPath, "cannot compress"));
      if (oldFile && oldFile->size > 0) {
        const std::string oldPath = joinPath(oldRoot, oldFile->path);
        auto old = mapFile(oldPath, oldFile->size, error);
        if (!old) return fail(error ? *error : nullptr);
        patch = compress(cctx.get(), options.compressionLevel, newFile->map, &old->map);
        if (!patch) return fail(libraryError(newPath, "cannot make the patch"));
      }
    } else {
      fresh = std::string();
    }
    if (patch && patch->size() < fresh->size()) {
      format::putU8(record, format::kPatch);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putString(record, oldFile->path);
      record += format::bytesOfHex(oldFile->sha256);
      format::putU64(record, entry.size);
      record += digest;
      format::putU64(record, patch->size());
      if (!out.write(record) || !out.write(*patch)) return writeFailed();
      ++summary.patchedFiles;
    } else {
      format::putU8(record, format::kNew);
      format::putString(record, entry.path);
      format::putU32(record, entry.mode);
      format::putU64(record, entry.size);
      record += digest;
      format::putU64(record, fresh->size());
      if (!out.write(record) || !out.write(*fresh)) return writeFailed();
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
