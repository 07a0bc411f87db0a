// Building a new bundle from the installed one and a delta (DeltaWriter.h, DeltaFormat.h), in
// a folder of its own, checked item by item, so that what it yields is exactly the tree the
// full package would have unpacked to or nothing usable at all.
//
// applyDelta() first reads every record of the delta (without its frames) and refuses the
// whole file before anything is written when a record is malformed: a path that is absolute,
// holds "." or ".." or an empty part, repeats or comes out of order, or lies below something
// that is not a listed folder; an old path of the same faults; a link whose target is absolute
// or climbs above the bundle; a frame past the end of the file; anything after the end record.
// The sizes it declares must fit on the staging folder's file system. Then it builds staging
// (which must not exist; its parent must) in listing order:
//  - a same file is copied from the installed bundle by reflink or copy_file_range
//    (FileClone.h) and the copy's digest checked;
//  - a patch is decoded with the installed file (checked against its expected digest first)
//    mapped as the frame's prefix, straight into the new file, which is mapped too, so neither
//    passes through the heap; the result's digest is checked as it is made;
//  - a new file is decoded the same way without a prefix;
// old files are opened below the installed bundle with no symbolic link followed. Modes keep
// only the bits an unpacked package keeps (0755). At the end the tree digest of what was built
// is checked against the delta's own and, when given, the expected one (the signed manifest's
// "TreeSHA256").
//
// Errors (DeltaErrorDomain, NSLocalizedFailureReasonErrorKey says what, NSFilePathErrorKey the
// item): DeltaDamagedError for a malformed file or a frame that does not decode,
// DeltaSourceMismatchError for an installed file that is missing or not the expected one (a
// bundle the user changed), DeltaResultMismatchError for a result file that is not the expected
// one, DeltaTreeMismatchError for the tree digest; the file errors of NSCocoaErrorDomain for a
// failed write (a full disk included). After a failure staging holds part of the tree; the
// caller removes it. Nothing is ever written outside staging and the installed bundle is only
// read.
//
// Folders and links are made first, then the files, on several threads when there is enough to
// build (each taking the next file; the error reported is that of the first failing file in
// listing order). Blocks the caller, every thread joined before it returns; any thread.
// Memory per building thread: a read buffer for the frames, the decoder's state and the pages of
// the two mapped files in use (handed back every 8 MiB decoded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/System/FileClone.h"

namespace sys::delta {

inline constexpr const char* DeltaErrorDomain = "CorvaneDeltaErrorDomain";
inline constexpr long DeltaDamagedError = 1;
inline constexpr long DeltaSourceMismatchError = 2;
inline constexpr long DeltaResultMismatchError = 3;
inline constexpr long DeltaTreeMismatchError = 4;

struct DeltaApplyOptions {
  std::optional<std::string> expectedTreeSHA256;
  // Threads that build files at most; 0 takes the processors the process may run on, up to 8.
  unsigned maximumThreads = 0;
};

struct DeltaApplyReport {
  std::uint64_t sameFiles = 0, patchedFiles = 0, newFiles = 0;
  std::uint64_t reflinkedFiles = 0;  // same files whose blocks are shared with the installed ones
  std::string treeSHA256;
};

// What a delta file declares, read and checked as applyDelta() reads it first.
struct DeltaInfo {
  std::string treeSHA256;
  std::uint64_t entries = 0, sameFiles = 0, patchedFiles = 0, newFiles = 0;
  std::uint64_t newTreeBytes = 0;  // the sizes of all files of the new tree
};
std::optional<DeltaInfo> inspectDelta(const std::string& deltaPath, foundation::ErrorPtr* error);

foundation::ErrorPtr applyDelta(const std::string& deltaPath, const std::string& installedRoot,
                                const std::string& staging, const DeltaApplyOptions& options = {},
                                DeltaApplyReport* report = nullptr);

}  // namespace sys::delta
