// Whether what an archive declares fits where it is unpacked (internal to Platform/System): the
// declared sizes of the files, each rounded up to whole blocks, one block for each folder and
// link, and a margin that the unpacking never takes from the file system, against the space and
// the inodes free for the caller. Checked before anything is written; since no file is written
// past its declared size, an archive that passes cannot fill the file system. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/System/Zip/ExtractionPlan.h"

namespace sys::zip {

// Room left free on the file system beside what is unpacked.
constexpr std::int64_t kFreeSpaceMargin = 8 << 20;

// Null when the plan fits on the file system of the folder open as root (shown as folder);
// otherwise NSCocoaErrorDomain NSFileWriteOutOfSpaceError naming folder, with the sizes in
// NSLocalizedFailureReasonErrorKey. A file system that cannot tell its free space is not checked.
foundation::ErrorPtr checkFreeSpace(int root, const std::string& folder, const Plan& plan);

}  // namespace sys::zip
