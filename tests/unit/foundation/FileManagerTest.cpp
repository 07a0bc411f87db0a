// The file manager: folders, listing, copy (modes and links kept), move, removal, atomic writes,
// its error objects, and the path helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Foundation/FileManager.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

FileManager& fm() {
  return FileManager::defaultManager();
}

// Uses lstat, so a symbolic link reports its own mode, not its target's. The mask removes the file
// type: 0100755 becomes 0755.
mode_t modeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A small application bundle: an executable, a resource, a relative symbolic link.
std::string makeBundle(const std::string& at, const std::string& version) {
  // The version goes into the property list, the script and the data file, so the content of a
  // copy shows which bundle it came from.
  testsupport::writeFile(
      at + "/Contents/Info.plist",
      "<plist><dict><key>CFBundleVersion</key><string>" + version + "</string></dict></plist>");
  testsupport::writeFile(at + "/Contents/MacOS/Corvane", "#!/bin/sh\necho " + version + "\n");
  ::chmod((at + "/Contents/MacOS/Corvane").c_str(), 0755);
  // This file gets mode 0640 below, which differs from the usual 0644 of a new file, so a copy
  // that ignores modes is noticed.
  testsupport::writeFile(at + "/Contents/Resources/data.txt", version);
  ::chmod((at + "/Contents/Resources/data.txt").c_str(), 0640);
  // Versions/A is never created, so the link dangles: a copy that followed it would fail instead
  // of keeping it.
  fs::create_directory_symlink("Versions/A", at + "/Contents/Current");
  return at;
}

TEST(FileManager, CreatesFoldersAndLists) {
  std::string root = testsupport::makeTempDir("fm");
  ErrorPtr error;
  // The second argument allows missing parent folders to be created. It also decides whether an
  // existing folder is accepted, as the next two calls show.
  EXPECT_TRUE(fm().createDirectoryAtPath(root + "/a/b/c", true, &error));
  EXPECT_TRUE(fm().createDirectoryAtPath(root + "/a/b/c", true)) << "existing folders are fine";
  EXPECT_FALSE(fm().createDirectoryAtPath(root + "/a/b/c", false, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
  // Fails because the parent x is missing and may not be created.
  EXPECT_FALSE(fm().createDirectoryAtPath(root + "/x/y", false));
  testsupport::writeFile(root + "/file", "x");
  // A regular file stands where a parent folder is needed; permission to create parents does not
  // help.
  EXPECT_FALSE(fm().createDirectoryAtPath(root + "/file/sub", true));

  testsupport::writeFile(root + "/a/zeta", "");
  testsupport::writeFile(root + "/a/alpha", "");
  auto names = fm().contentsOfDirectoryAtPath(root + "/a");
  ASSERT_TRUE(names);
  // Sorted by name, although zeta was written first, and not recursive: c inside b is not listed.
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "b", "zeta"}));
  bool isDir = false;
  EXPECT_TRUE(fm().fileExistsAtPath(root + "/a/b", &isDir));
  EXPECT_TRUE(isDir);
  EXPECT_TRUE(fm().isRegularFile(root + "/a/alpha"));
  EXPECT_FALSE(fm().isRegularFile(root + "/a/b"));
  EXPECT_EQ(fm().fileSizeAtPath(root + "/file"), 1u);
  // A missing folder yields no list at all, not an empty one.
  EXPECT_FALSE(fm().contentsOfDirectoryAtPath(root + "/none"));
}

// An error has two layers: a Cocoa code for the kind of failure and, beneath it, the POSIX error
// that caused it. The first half reads both from a real failure, the second maps errno values
// directly.
TEST(FileManager, ErrorsCarryPathAndPosixCause) {
  ErrorPtr error;
  EXPECT_FALSE(fm().contentsAtPath("/nonexistent/file", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
  EXPECT_EQ(error->userInfo().string(NSFilePathErrorKey), "/nonexistent/file");
  const Value* underlying = error->userInfo().get(NSUnderlyingErrorKey);
  // Guards the dereferences below: the entry must exist and must hold an error.
  ASSERT_TRUE(underlying && underlying->asError());
  EXPECT_EQ(underlying->asError()->domain(), NSPOSIXErrorDomain);
  EXPECT_EQ(underlying->asError()->code(), ENOENT);
  // rfind with position 0 matches only at the start, so whatever the description appends after the
  // sentence is not checked.
  EXPECT_EQ(error->description().rfind("Error Domain=NSCocoaErrorDomain Code=4 \"The file "
                                       "\u201cfile\u201d doesn\u2019t exist.\"",
                                       0),
            0u)
      << error->description();

  // The last argument says whether the failed operation was a write: EACCES gives the write error
  // here and the read error with false.
  EXPECT_EQ(Error::fromErrno(EACCES, "/p/x", true)->code(), NSFileWriteNoPermissionError);
  EXPECT_EQ(Error::fromErrno(EPERM, "/p/x", true)->code(), NSFileWriteNoPermissionError);
  EXPECT_EQ(Error::fromErrno(EROFS, "/p/x", true)->code(), NSFileWriteNoPermissionError);
  EXPECT_EQ(Error::fromErrno(EACCES, "/p/x", false)->code(), NSFileReadNoPermissionError);
  EXPECT_EQ(Error::fromErrno(EEXIST, "/p/x", true)->code(), NSFileWriteFileExistsError);
  EXPECT_EQ(Error::fromErrno(ENOSPC, "/p/x", true)->code(), NSFileWriteOutOfSpaceError);
  EXPECT_EQ(Error::fromErrno(EDQUOT, "/p/x", true)->code(), NSFileWriteOutOfSpaceError);
  // EIO has no specific Cocoa code, so it falls back to the unknown error of the given direction.
  EXPECT_EQ(Error::fromErrno(EIO, "/p/x", true)->code(), NSFileWriteUnknownError);
  EXPECT_EQ(Error::fromErrno(EIO, "/p/x", false)->code(), NSFileReadUnknownError);
  // Three errno values share the no-permission code when writing; the underlying error still tells
  // them apart. EROFS is 30 on Linux.
  EXPECT_NE(Error::fromErrno(EROFS, "/p/x", true)
                ->description()
                .find("NSUnderlyingError=Error Domain=NSPOSIXErrorDomain Code=30"),
            std::string::npos);
}

TEST(FileManager, CopyKeepsModesTimesAndLinks) {
  std::string root = testsupport::makeTempDir("fm");
  makeBundle(root + "/Corvane.app", "1.0");
  ::symlink("/etc/hostname", (root + "/Corvane.app/Contents/Resources/absolute-link").c_str());
  // One call copies the whole tree. The checks below cover modes, content, both kinds of link and
  // the modification time.
  ASSERT_TRUE(fm().copyItemAtPath(root + "/Corvane.app", root + "/Copy.app"));
  EXPECT_EQ(modeOf(root + "/Copy.app/Contents/MacOS/Corvane"), 0755u);
  EXPECT_EQ(modeOf(root + "/Copy.app/Contents/Resources/data.txt"), 0640u);
  EXPECT_EQ(testsupport::readFile(root + "/Copy.app/Contents/Resources/data.txt"), "1.0");
  EXPECT_TRUE(fs::is_symlink(root + "/Copy.app/Contents/Current"));
  EXPECT_EQ(fs::read_symlink(root + "/Copy.app/Contents/Current"), "Versions/A");
  // The target must be kept as written; following the link would put a regular file here.
  EXPECT_EQ(fs::read_symlink(root + "/Copy.app/Contents/Resources/absolute-link"), "/etc/hostname");
  EXPECT_EQ(fs::last_write_time(root + "/Copy.app/Contents/MacOS/Corvane"),
            fs::last_write_time(root + "/Corvane.app/Contents/MacOS/Corvane"));

  ErrorPtr error;
  // An existing destination is refused, not merged or replaced, even though it holds the same
  // bundle.
  EXPECT_FALSE(fm().copyItemAtPath(root + "/Corvane.app", root + "/Copy.app", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
  EXPECT_FALSE(fm().copyItemAtPath(root + "/none", root + "/none2", &error));
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
}

TEST(FileManager, MoveRefusesAnExistingDestination) {
  std::string root = testsupport::makeTempDir("fm");
  testsupport::writeFile(root + "/a", "a");
  testsupport::writeFile(root + "/b", "b");
  ErrorPtr error;
  // A plain POSIX rename would silently replace b, so the refusal has to come from the file
  // manager. Both files must survive: b is read next, and a is moved afterwards.
  EXPECT_FALSE(fm().moveItemAtPath(root + "/a", root + "/b", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
  EXPECT_EQ(testsupport::readFile(root + "/b"), "b");
  EXPECT_TRUE(fm().moveItemAtPath(root + "/a", root + "/c"));
  EXPECT_FALSE(fs::exists(root + "/a"));
  EXPECT_EQ(testsupport::readFile(root + "/c"), "a");
}

TEST(FileManager, RemovalNeverFollowsLinks) {
  std::string root = testsupport::makeTempDir("fm");
  testsupport::writeFile(root + "/outside/keep.txt", "keep");
  testsupport::writeFile(root + "/tree/sub/file", "x");
  // The link inside the tree leads to a folder outside it. Removal must delete the link itself;
  // descending through it would delete keep.txt.
  fs::create_directory_symlink(root + "/outside", root + "/tree/sub/link");
  EXPECT_TRUE(fm().removeItemAtPath(root + "/tree"));
  EXPECT_FALSE(fs::exists(root + "/tree"));
  EXPECT_EQ(testsupport::readFile(root + "/outside/keep.txt"), "keep");
  ErrorPtr error;
  // Removing something that is already gone counts as a failure, so a caller that does not mind
  // has to check the code.
  EXPECT_FALSE(fm().removeItemAtPath(root + "/tree", &error));
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
}

TEST(FileManager, AtomicWritesLeaveNoTemporaryFiles) {
  std::string root = testsupport::makeTempDir("fm");
  // The umask can only be read by setting it, so it is set to a value and put back at once.
  mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(fm().writeAtomically(root + "/f.txt", std::string("one")));
  // With a umask of 022 this is 0666 & ~022 = 0644.
  EXPECT_EQ(modeOf(root + "/f.txt"), 0666u & ~mask) << "a new file gets 0666 less the umask";
  ::chmod((root + "/f.txt").c_str(), 0600);
  // Overwriting keeps the mode of the existing file: 0600 stays, although a new file would get
  // 0666 less the umask.
  ASSERT_TRUE(fm().writeAtomically(root + "/f.txt", std::string("two")));
  EXPECT_EQ(testsupport::readFile(root + "/f.txt"), "two");
  EXPECT_EQ(modeOf(root + "/f.txt"), 0600u);
  EXPECT_EQ(*fm().contentsAtPath(root + "/f.txt"), (Data{'t', 'w', 'o'}));
  // f.txt must be the only entry, so nothing used during the two writes may remain beside it.
  EXPECT_EQ(*fm().contentsOfDirectoryAtPath(root), std::vector<std::string>{"f.txt"});
  ErrorPtr error;
  // The missing parent folder is not created; the write fails with the code for a missing file.
  EXPECT_FALSE(fm().writeAtomically(root + "/missing/f.txt", std::string("x"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
  EXPECT_TRUE(fm().isWritableFileAtPath(root + "/f.txt"));
  // A missing file is not writable, even though its folder would allow creating it.
  EXPECT_FALSE(fm().isWritableFileAtPath(root + "/nothing"));
}

TEST(Path, Helpers) {
  using namespace foundation::path;
  EXPECT_EQ(join("/a", "b"), "/a/b");
  // Slashes on both sides of the joint become one; an empty part adds none.
  EXPECT_EQ(join("/a/", "/b"), "/a/b");
  EXPECT_EQ(join("/", "b"), "/b");
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("/a", ""), "/a");
  EXPECT_EQ(lastComponent("/a/b.app/"), "b.app");
  EXPECT_EQ(lastComponent("/"), "/");
  EXPECT_EQ(lastComponent("name"), "name");
  EXPECT_EQ(deletingLastComponent("/a/b"), "/a");
  EXPECT_EQ(deletingLastComponent("/a"), "/");
  // A bare name has no folder, hence the empty result, whereas the root is its own parent.
  EXPECT_EQ(deletingLastComponent("a"), "");
  EXPECT_EQ(deletingLastComponent("/"), "/");
  EXPECT_EQ(extension("/x/Backup.plexoplugin"), "plexoplugin");
  // Only the last dot of the last component counts. A dot in a folder name or at the start of a
  // name begins no extension.
  EXPECT_EQ(extension("/x/archive.tar.gz"), "gz");
  EXPECT_EQ(extension("/x.d/file"), "");
  EXPECT_EQ(extension("/x/.hidden"), "");
  EXPECT_EQ(appendingExtension("/Applications/Corvane", "app"), "/Applications/Corvane.app");
  // The trailing slash is dropped first; otherwise the result would be a hidden file inside /a.
  EXPECT_EQ(appendingExtension("/a/", "app"), "/a.app");
  EXPECT_EQ(deletingExtension("/a/Corvane.app"), "/a/Corvane");
  EXPECT_EQ(deletingExtension("/a/Corvane"), "/a/Corvane");
  EXPECT_EQ(deletingExtension("/a/.hidden"), "/a/.hidden");
  std::string home = ::getenv("HOME");
  EXPECT_EQ(expandTilde("~"), home);
  EXPECT_EQ(expandTilde("~/x/y"), home + "/x/y");
  // A tilde is expanded only at the start of the path.
  EXPECT_EQ(expandTilde("/abs/~"), "/abs/~");
  // A name after the tilde means that user's home folder, /root for root on Linux; for an unknown
  // user the text stays as it is.
  EXPECT_EQ(expandTilde("~root/x"), "/root/x");
  EXPECT_EQ(expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
}

}  // namespace
