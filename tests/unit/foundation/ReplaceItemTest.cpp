// The replace-item swap: original is never missing or partial, on one file system or across
// two, and a refused write is code 513. Mounts (a small tmpfs, remounted read-only) need root;
// without it those cases are skipped with a message.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Platform/Foundation/FileManager.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Checks that replaceItemAtPath puts a new file or bundle where the original was, takes the new
// item away from its old place and leaves no hidden leftovers. Bundles from makeBundle carry their
// version in Info.plist, so versionOf tells which of the two sits at a path after a call. Two
// tests run a reader thread against repeated swaps to catch a moment when the file is missing or
// short. Tests that need a second or a read-only file system get it from Tmpfs and skip when the
// mount failed.
FileManager& fm() {
  return FileManager::defaultManager();
}

// Builds the parts that a copy across file systems could lose: nested folders, a file with mode
// 0755 and a relative symbolic link.
std::string makeBundle(const std::string& at, const std::string& version) {
  testsupport::writeFile(at + "/Contents/Info.plist", version);
  testsupport::writeFile(at + "/Contents/MacOS/Corvane", "#!/bin/sh\necho " + version + "\n");
  ::chmod((at + "/Contents/MacOS/Corvane").c_str(), 0755);
  // The link text is resolved from Contents, so it still works after the bundle moves.
  // create_symlink throws if the link exists, so a bundle can be made only once at a given path.
  fs::create_symlink("MacOS/Corvane", at + "/Contents/launcher");
  return at;
}

std::string versionOf(const std::string& bundle) {
  return testsupport::readFile(bundle + "/Contents/Info.plist");
}

// Entries of folder whose names start with "." (the swap's hidden names).
std::vector<std::string> hiddenEntries(const std::string& folder) {
  std::vector<std::string> out;
  // directory_iterator leaves out "." and "..", so each name found here is a real entry.
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename();
    if (!n.empty() && n[0] == '.') out.push_back(n);
  }
  return out;
}

// A small tmpfs in the sandbox, unmounted again at the end.
class Tmpfs {
 public:
  Tmpfs() : path_(testsupport::makeTempDir("tmpfs")) {
    // A mount that cannot be made is not a test failure: why_ keeps the reason, mounted_ stays
    // false, and the tests check mounted() before they use path().
    if (::geteuid() != 0) {
      why_ = "needs root to mount a tmpfs (run as root, as CI does)";
    } else if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~Tmpfs() {
    // MNT_DETACH takes the mount out of the tree even if something on it is still open. Without a
    // mount, path_ is an ordinary folder and there is nothing to undo.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool remountReadOnly() {
    // A remount changes the flags and keeps the contents, so whatever a test needs on the volume
    // must be written before this call.
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m") == 0;
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// With nothing to replace, the call is a plain move, and result receives the path where the item
// ended up.
TEST(ReplaceItem, MovesIntoPlaceWhenOriginalIsMissing) {
  std::string root = testsupport::makeTempDir("swap");
  makeBundle(root + "/staging/Corvane.app", "2.0");
  std::string result;
  ASSERT_TRUE(
      fm().replaceItemAtPath(root + "/Corvane.app", root + "/staging/Corvane.app", &result));
  EXPECT_EQ(result, root + "/Corvane.app");
  EXPECT_EQ(versionOf(root + "/Corvane.app"), "2.0");
  EXPECT_FALSE(fs::exists(root + "/staging/Corvane.app"));
}

TEST(ReplaceItem, SwapsOnOneFileSystem) {
  std::string root = testsupport::makeTempDir("swap");
  makeBundle(root + "/Applications/Corvane.app", "1.0");
  makeBundle(root + "/staging/Corvane.app", "2.0");
  ErrorPtr error;
  ASSERT_TRUE(fm().replaceItemAtPath(root + "/Applications/Corvane.app",
                                     root + "/staging/Corvane.app", nullptr, &error))
      << (error ? error->description() : "");
  EXPECT_EQ(versionOf(root + "/Applications/Corvane.app"), "2.0");
  EXPECT_FALSE(fs::exists(root + "/staging/Corvane.app")) << "the old item is removed";
  EXPECT_TRUE(hiddenEntries(root + "/Applications").empty());

  // A file can take the place of a folder too.
  testsupport::writeFile(root + "/staging/plain", "file");
  // The original is a non-empty folder here, and a plain rename of a file onto a folder fails with
  // EISDIR, so this case needs a real exchange.
  ASSERT_TRUE(fm().replaceItemAtPath(root + "/Applications/Corvane.app", root + "/staging/plain"));
  EXPECT_EQ(testsupport::readFile(root + "/Applications/Corvane.app"), "file");
}

TEST(ReplaceItem, OriginalIsNeverMissingWhileSwapping) {
  std::string root = testsupport::makeTempDir("swap");
  testsupport::writeFile(root + "/data.json", "version-0");
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    while (!done) {
      std::string text = testsupport::readFile(root + "/data.json");
      // rfind with position 0 matches only at the start. The reader cannot know which round it
      // meets, so it accepts any version, while an empty text counts as a miss.
      if (text.rfind("version-", 0) != 0) ++misses;
    }
  });
  for (int i = 1; i <= 300; ++i) {
    testsupport::writeFile(root + "/incoming.json", "version-" + std::to_string(i));
    ASSERT_TRUE(fm().replaceItemAtPath(root + "/data.json", root + "/incoming.json"));
  }
  // The reader loops until done is set, so this must come before join. After join no more misses
  // can be added, and the count is final.
  done = true;
  reader.join();
  EXPECT_EQ(misses, 0) << "a reader saw the file missing or partial";
  EXPECT_EQ(testsupport::readFile(root + "/data.json"), "version-300");
}

TEST(ReplaceItem, SwapsAcrossFileSystems) {
  Tmpfs other;
  if (!other.mounted()) GTEST_SKIP() << other.why();
  std::string root = testsupport::makeTempDir("swap");
  struct stat a, b;
  ASSERT_EQ(::stat(root.c_str(), &a), 0);
  ASSERT_EQ(::stat(other.path().c_str(), &b), 0);
  // Were both folders on one device, the test would pass without ever crossing a boundary. Across
  // devices rename fails with EXDEV, and the data has to be copied.
  ASSERT_NE(a.st_dev, b.st_dev) << "two file systems";

  // New item on the tmpfs, original on the sandbox's file system.
  makeBundle(root + "/Corvane.app", "1.0");
  makeBundle(other.path() + "/Corvane.app", "2.0");
  ErrorPtr error;
  ASSERT_TRUE(
      fm().replaceItemAtPath(root + "/Corvane.app", other.path() + "/Corvane.app", nullptr, &error))
      << (error ? error->description() : "");
  EXPECT_EQ(versionOf(root + "/Corvane.app"), "2.0");
  struct stat st;
  ASSERT_EQ(::stat((root + "/Corvane.app/Contents/MacOS/Corvane").c_str(), &st), 0);
  // The mask drops the file type bits, so that only the permissions carried over by the copy are
  // compared.
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "the executable stays executable";
  // is_symlink looks at the entry itself, so a copy that had followed the link and written a
  // regular file would fail here.
  EXPECT_TRUE(fs::is_symlink(root + "/Corvane.app/Contents/launcher"));
  EXPECT_FALSE(fs::exists(other.path() + "/Corvane.app"));
  EXPECT_TRUE(hiddenEntries(root).empty()) << "the staged copy is gone";

  // And the other way round, with original missing (a plain move across).
  makeBundle(root + "/staging/New.app", "3.0");
  ASSERT_TRUE(fm().replaceItemAtPath(other.path() + "/New.app", root + "/staging/New.app"));
  EXPECT_EQ(versionOf(other.path() + "/New.app"), "3.0");
  EXPECT_FALSE(fs::exists(root + "/staging/New.app"));
  EXPECT_TRUE(hiddenEntries(other.path()).empty());
}

TEST(ReplaceItem, ReaderNeverSeesAPartialItemAcrossFileSystems) {
  Tmpfs other;
  if (!other.mounted()) GTEST_SKIP() << other.why();
  std::string root = testsupport::makeTempDir("swap");
  // A full file is 262144 bytes plus one digit, 262145 in all, and the reader counts any other
  // length as bad.
  std::string big(256 * 1024, 'x');
  testsupport::writeFile(root + "/data.bin", big + "0");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      std::string text = testsupport::readFile(root + "/data.bin");
      if (text.size() != big.size() + 1) ++bad;
    }
  });
  for (int i = 1; i <= 40; ++i) {
    // The remainder keeps the suffix to one digit, so round 40 writes "0" and the length stays the
    // same in every round.
    testsupport::writeFile(other.path() + "/incoming.bin", big + std::to_string(i % 10));
    ASSERT_TRUE(fm().replaceItemAtPath(root + "/data.bin", other.path() + "/incoming.bin"));
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(ReplaceItem, RefusedWriteIsCode513AndLeavesOriginalAlone) {
  Tmpfs volume;
  if (!volume.mounted()) GTEST_SKIP() << volume.why();
  makeBundle(volume.path() + "/Corvane.app", "1.0");
  makeBundle(volume.path() + "/staged.app", "2.0");
  // Both bundles are on the volume by now, as nothing can be written there afterwards. Root passes
  // over permission bits, so a read-only mount is what makes a write fail for it.
  if (!volume.remountReadOnly())
    GTEST_SKIP() << "cannot remount the tmpfs read-only: " << std::strerror(errno);
  std::string root = testsupport::makeTempDir("swap");
  makeBundle(root + "/Corvane.app", "2.0");

  // Across file systems: the staged copy beside the original is refused.
  ErrorPtr error;
  EXPECT_FALSE(fm().replaceItemAtPath(volume.path() + "/Corvane.app", root + "/Corvane.app",
                                      nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileWriteNoPermissionError);
  EXPECT_EQ(error->description().rfind("Error Domain=NSCocoaErrorDomain Code=513 ", 0), 0u)
      << error->description();
  // The error names the original, the place that could not be written, and not the new item.
  EXPECT_EQ(error->userInfo().string(NSFilePathErrorKey), volume.path() + "/Corvane.app");
  // The Cocoa code says only that writing was refused. The POSIX error beneath it keeps the
  // system's reason, EROFS.
  auto underlying = error->userInfo().get(NSUnderlyingErrorKey)->asError();
  ASSERT_TRUE(underlying);
  EXPECT_EQ(underlying->domain(), NSPOSIXErrorDomain);
  EXPECT_EQ(underlying->code(), EROFS);
  EXPECT_EQ(versionOf(volume.path() + "/Corvane.app"), "1.0");
  EXPECT_EQ(versionOf(root + "/Corvane.app"), "2.0") << "the new item stays where it was";

  // On the same (read-only) file system: the exchange itself is refused.
  error.reset();
  EXPECT_FALSE(fm().replaceItemAtPath(volume.path() + "/Corvane.app", volume.path() + "/staged.app",
                                      nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteNoPermissionError);
  EXPECT_EQ(versionOf(volume.path() + "/Corvane.app"), "1.0");

  // A missing original on a read-only volume: the move is refused the same way.
  error.reset();
  // The new item can be used again because the first refusal left it in place.
  EXPECT_FALSE(
      fm().replaceItemAtPath(volume.path() + "/Other.app", root + "/Corvane.app", nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteNoPermissionError);
}

// A new item that does not exist must be reported before the original is touched, so the original
// still reads "1" afterwards.
TEST(ReplaceItem, MissingNewItemIsCode4) {
  std::string root = testsupport::makeTempDir("swap");
  testsupport::writeFile(root + "/original", "1");
  ErrorPtr error;
  EXPECT_FALSE(fm().replaceItemAtPath(root + "/original", root + "/nothing", nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
  EXPECT_EQ(testsupport::readFile(root + "/original"), "1");
}

}  // namespace
