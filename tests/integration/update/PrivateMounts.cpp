#include "tests/integration/update/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace updatetest {

namespace {

// Before main(): unshare() moves only the calling thread once there are others.
const bool privateNamespace = [] {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

}  // namespace

bool canMount() {
  return privateNamespace;
}

ScopedTmpfs::ScopedTmpfs(std::string path, std::string size)
    : path_(std::move(path)), options_("size=" + size + ",mode=0755") {
  if (!privateNamespace) return;
  std::filesystem::create_directories(path_);
  mounted_ = ::mount("corvane-test", path_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::setReadOnly(bool readOnly) {
  if (!mounted_) return false;
  unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  return ::mount("corvane-test", path_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
}

}  // namespace updatetest
