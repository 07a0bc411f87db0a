// Mounts for tests of refused and cross-file-system writes, which file modes cannot give a test
// that runs as root.
//
// The test binary moves itself into a mount namespace of its own before main() (while it still
// has one thread), so its mounts are seen by itself and its children only and vanish with it.
#pragma once

#include <string>

namespace updatetest {

// True when the namespace could be made; tests that mount skip otherwise.
bool canMount();

// Ends what runs from below folder, once the launch scripts that name it have ended (up to 5 s):
// an application launched from a mount must not outlive it, since it can no longer be found by
// its bundle once the mount is gone. Only a test's own sandbox folder is meant: an empty or
// shallow path does nothing.
void endProcessesRunningBelow(const std::string& folder);
// A process of this program's own (a detached start that has not yet become what it starts).
bool detachedStartInProgress();

// A small tmpfs at path (created when missing) for the scope of the object; size as mount(8)
// takes it ("64m", "2m").
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(std::string path, std::string size = "64m");
  // Ends what still runs from the mount, then detaches it.
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Remounts it read-only or writable again; false when that fails.
  bool setReadOnly(bool readOnly);
  const std::string& path() const { return path_; }
  // A shell body for the elevation stand-in that plays an administrator: it lifts the read-only
  // mount while the privileged command ("$@") runs and exits with that command's status.
  std::string administratorScript() const;

 private:
  std::string path_;
  std::string options_;
  bool mounted_ = false;
};

}  // namespace updatetest
