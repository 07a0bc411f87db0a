// Writing a delta: the file that turns an installed bundle (the old tree) into the new one.
//
// writeDelta() lists both trees (TreeDigest.h) and writes, for each item of the new tree in
// listing order, a folder, a link, or for a file whichever is smaller of:
//  - same: a file of the old tree with the same content (at the same path, or at another path
//    for a file that moved), copied from the installed bundle;
//  - patch: a zstd frame against the old file at the same path as its prefix (long-distance
//    matching, a window that spans the old file), like `zstd --patch-from`;
//  - new: the file compressed on its own
// (a patch of at most 1/32 of its file is taken without compressing the file on its own).
// The format is in DeltaFormat.h. Items of the old tree that the new one lacks are simply not
// listed: the new tree is built afresh beside the old one, never in place.
//
// The new tree is digested and the changed files compressed on several threads (one file per
// thread, a batch at a time, written in listing order); the old tree's files are compared with
// the new ones directly, and digested only where a record needs it. Blocks the caller, every
// thread joined before it returns; any thread. Memory: the files are mapped, not read, plus the
// compressed frames of one batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace sys::delta {

struct DeltaWriteOptions {
  int compressionLevel = 3;  // zstd level of patches and new files
};

struct DeltaSummary {
  std::uint64_t bytes = 0;
  std::string sha256;      // of the delta file
  std::string treeSHA256;  // of the new tree
  std::uint64_t sameFiles = 0, patchedFiles = 0, newFiles = 0;
};

// Writes the delta from the tree at oldRoot to the tree at newRoot into outputPath (replaced
// when it exists). Absent with the error when a tree cannot be read or the file written; a
// partly written file is removed.
std::optional<DeltaSummary> writeDelta(const std::string& oldRoot, const std::string& newRoot,
                                       const std::string& outputPath,
                                       const DeltaWriteOptions& options,
                                       foundation::ErrorPtr* error);

}  // namespace sys::delta
