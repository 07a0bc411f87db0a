// Copying a file's content from one open file to another without passing it through this
// process: a reflink (the FICLONE ioctl: both files share the blocks until one is written)
// where the file system can, otherwise copy_file_range (the kernel copies, and a file system
// that can offload or share extents does so), and a read/write loop only where neither exists
// (another file system for each side on an old kernel, a special file system).
//
// Any thread; blocks the caller for the copy. The descriptors stay the caller's.
#pragma once

#include <cstdint>

namespace sys {

enum class CloneMethod { Reflink, CopyFileRange, ReadWrite };

struct CloneResult {
  bool ok = false;
  int error = 0;  // errno of the failure when !ok
  CloneMethod method = CloneMethod::ReadWrite;
};

// Replaces the content of destination (open for writing, empty) with the size bytes of source
// (open for reading, at any position: the copy starts at offset 0). On failure destination
// holds part of the content; the caller removes it.
CloneResult cloneFileContent(int source, int destination, std::uint64_t size);

}  // namespace sys
