/*
 * Opens a close-on-exec pipe and hands both ends to FileDescriptor members.
 */
#include "Platform/System/FileDescriptor.h"

#include <fcntl.h>

namespace sys {

bool Pipe::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read = FileDescriptor(fds[0]);
  write = FileDescriptor(fds[1]);
  return true;
}

}  // namespace sys
