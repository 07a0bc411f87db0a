// The outcome of unpacking, called directly: what comes out of every kind of archive, honest and
// hostile, and what a refused archive leaves behind (nothing, anywhere).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/SearchPaths.h"
#include "App/Model/NPPackageStream.h"
#include "Platform/System/ZipExtraction.h"
#include "Platform/System/ZipStreaming.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/integration/update/ZipWriter.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace updatetest {
namespace {

class Unpack : public UpdateTest {};

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string linkTarget(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(path) ? fs::read_symlink(path, ec).string() : std::string("(no link)");
}

std::vector<std::string> names(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(fs::path(i).filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets the soft limit of open descriptors for the scope of the object (a desktop session's is
// 1024, often less than a test runner's).
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = std::min(soft, old_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// The name of a file below a chain of depth folders inside App.
std::string deepName(int depth) {
  std::string name = "App/";
  for (int i = 0; i < depth; ++i) name += "d/";
  return name + "f";
}

// A file's bytes by its path relative to folder (which may make a path longer than PATH_MAX).
std::string readBelow(const fs::path& folder, const std::string& relative) {
  std::string out;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = dir < 0 ? -1 : ::openat(dir, relative.c_str(), O_RDONLY | O_CLOEXEC);
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
  if (fd >= 0) ::close(fd);
  if (dir >= 0) ::close(dir);
  return out;
}

std::vector<std::string> temporaryFolders() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(foundation::SearchPaths::temporaryDirectory()))
    if (e.is_directory()) out.push_back(e.path());
  return out;
}

// Writes archive's bytes to body piece by piece, telling write of each piece, as a download does.
void writeInPieces(const std::string& archive, const std::string& body, std::size_t piece,
                   const std::function<void(std::int64_t)>& written) {
  const std::string bytes = testsupport::readFile(archive);
  const int fd = ::open(body.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
    written(static_cast<std::int64_t>(at + n));
  }
  ::close(fd);
}

// The two ways a package is unpacked: after its download, and while it downloads (the stream
// follows the body's file as it is written, then the whole archive is at hand).
struct Way {
  const char* what;
  bool streamed;
};
constexpr Way kWays[] = {{"after the download", false}, {"while it downloads", true}};

// Unpacks archive the way given; *fallback: why a stream gave up ("" when it was used).
std::optional<std::vector<std::string>> unpackWay(const Way& way, const std::string& archive,
                                                  foundation::ErrorPtr* error,
                                                  std::string* fallback) {
  if (!way.streamed) return NPUpdateHelper::unzip(archive, error);
  const std::string body = archive + ".body";
  auto stream = NPPackageStream::start(body, static_cast<std::int64_t>(fs::file_size(archive)));
  if (!stream) return std::nullopt;
  // Small archives in pieces smaller than a header: every read of the stream waits for bytes at
  // some point.
  const std::size_t piece = fs::file_size(archive) < (64 << 10) ? 20 : 64 << 10;
  writeInPieces(archive, body, piece, [&](std::int64_t bytes) { stream->bodyWritten(bytes); });
  stream->bodyEnded();
  auto items = stream->finish(archive, error);
  *fallback = stream->fallbackReason();
  fs::remove(body);
  return items;
}

// Every case of the unpacking rules, after the download and while it downloads. An accepted
// archive lists its top-level items (sorted here) and passes its check; a refused one gives the
// damaged-archive error and leaves no folder. While downloading, an accepted archive is unpacked
// by the stream itself, unless the case says it falls back to unpacking after the fact.
TEST_F(Unpack, OutcomeTable) {
  const std::string dir = testsupport::makeTempDir("archives");
  std::string many;
  ZipWriter manyFiles;
  for (int i = 0; i < 300; ++i)
    manyFiles.file("Big/f" + std::to_string(i), std::string(i * 7, 'a' + i % 26));
  const std::string valid = ZipWriter().file("App/x", std::string(4000, 'v')).bytes();
  // Large files go to threads that inflate them with readers of their own.
  auto large = [](int i) { return std::string((3u << 20) / 2 + i, static_cast<char>('A' + i)); };
  ZipWriter largeFiles;
  for (int i = 0; i < 3; ++i) largeFiles.file("App/large" + std::to_string(i), large(i));
  for (int i = 0; i < 100; ++i)
    largeFiles.file("App/small/" + std::to_string(i), large(0).substr(0, 100 + i));
  const std::string damagedLarge = [&] {
    std::string b = largeFiles.bytes();
    b[b.find(large(1)) + 1000000] = 'x';
    return b;
  }();

  using Check = std::function<void(const fs::path& folder)>;
  struct Case {
    const char* what;
    std::string archive;
    bool refused;
    std::vector<std::string> items = {};
    Check check = nullptr;
    mode_t umask = 022;
    bool fallsBack = false;  // while downloading
  } cases[] = {
      {"files, folders and modes",
       ZipWriter()
           .folder("App", 0755)
           .file("App/readme.txt", "hello")
           .file("App/bin/run", "#!/bin/sh\n", 0755)
           .file("App/private", "p", 0600)
           .folder("App/empty", 0700)
           .bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(testsupport::readFile(f / "App/readme.txt"), "hello");
         EXPECT_EQ(modeOf(f / "App/bin/run") & 07777, 0755u);
         EXPECT_EQ(modeOf(f / "App/private") & 07777, 0600u);
         EXPECT_TRUE(fs::is_directory(f / "App/empty"));
         EXPECT_EQ(modeOf(f / "App/empty") & 07777, 0700u);
       }},
      {"__MACOSX beside the item",
       ZipWriter().file("__MACOSX/._App", "fork").file("App/a", "a").bytes(),
       false,
       {"App"},
       [](const fs::path& f) { EXPECT_FALSE(fs::exists(f / "__MACOSX")) << "not even unpacked"; }},
      {"two top-level items",
       ZipWriter().file("First/1", "1").file("Second/2", "2").file("loose", "l").bytes(),
       false,
       {"First", "Second", "loose"}},
      {"set-user-ID, set-group-ID and group write stripped, rest kept",
       ZipWriter()
           .folder("App", 02775)
           .file("App/su", "s", 04755)
           .file("App/sg", "g", 02711)
           .bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(modeOf(f / "App/su") & 07777, 0755u);
         EXPECT_EQ(modeOf(f / "App/sg") & 07777, 0711u);
         EXPECT_EQ(modeOf(f / "App") & 07777, 0755u);
       }},
      // Another local user must not be able to rewrite what is installed, whatever the archive
      // and the process's umask say.
      {"world-writable entries, umask 0",
       ZipWriter()
           .folder("App", 0777)
           .file("App/Contents/MacOS/Corvane", "#!/bin/sh\n", 0777)
           .file("App/Contents/Info.plist", "p", 0666)
           .file("App/Contents/shared", "s", 0662)
           .bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(modeOf(f / "App") & 07777, 0755u);
         EXPECT_EQ(modeOf(f / "App/Contents") & 07777, 0755u) << "a folder with no entry";
         EXPECT_EQ(modeOf(f / "App/Contents/MacOS/Corvane") & 07777, 0755u);
         EXPECT_EQ(modeOf(f / "App/Contents/Info.plist") & 07777, 0644u);
         EXPECT_EQ(modeOf(f / "App/Contents/shared") & 07777, 0640u);
       },
       0},
      {"links that stay inside the bundle are kept",
       ZipWriter()
           .file("App/Versions/A/lib", "L")
           .link("App/Current", "Versions/A")
           .link("App/Versions/A/up", "../../Current/lib")
           .link("App/dangling", "nothing/here")
           .link("App/Contents/top", "../x")
           .link("App/Contents/bundle", "..")
           .bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(linkTarget(f / "App/Current"), "Versions/A");
         EXPECT_EQ(testsupport::readFile(f / "App/Versions/A/up"), "L");
         EXPECT_EQ(linkTarget(f / "App/dangling"), "nothing/here");
         EXPECT_EQ(linkTarget(f / "App/Contents/top"), "../x") << "climbs exactly to the bundle";
         EXPECT_EQ(linkTarget(f / "App/Contents/bundle"), "..");
       }},
      {"a later entry of a name wins",
       ZipWriter().file("App/a", "first").file("App/a", "second").bytes(),
       false,
       {"App"},
       [](const fs::path& f) { EXPECT_EQ(testsupport::readFile(f / "App/a"), "second"); },
       022,
       true},
      // What the local headers cannot tell: the stream gives up, the whole archive is unpacked.
      {"sizes after the data",
       ZipWriter()
           .file("App/first", "1")
           .sizesAfterData()
           .file("App/run", "#!/bin/sh\n", 0755)
           .zeros("App/zeros", 100000, 100000)
           .bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(testsupport::readFile(f / "App/run"), "#!/bin/sh\n");
         EXPECT_EQ(modeOf(f / "App/run") & 07777, 0755u);
         EXPECT_EQ(fs::file_size(f / "App/zeros"), 100000u);
       },
       022,
       true},
      {"bytes before the first entry",
       ZipWriter().prefix(std::string(1000, '#')).file("App/a", "a").bytes(),
       false,
       {"App"},
       [](const fs::path& f) { EXPECT_EQ(testsupport::readFile(f / "App/a"), "a"); },
       022,
       true},
      {"names that are not ASCII",
       ZipWriter().file("App/Résumé ✓.txt", "r").bytes(),
       false,
       {"App"},
       [](const fs::path& f) { EXPECT_EQ(testsupport::readFile(f / "App/Résumé ✓.txt"), "r"); }},
      {"many files on several threads",
       manyFiles.bytes(),
       false,
       {"Big"},
       [](const fs::path& f) {
         for (int i = 0; i < 300; ++i)
           ASSERT_EQ(testsupport::readFile(f / ("Big/f" + std::to_string(i))),
                     std::string(i * 7, 'a' + i % 26));
       }},
      {"large and small files together",
       largeFiles.bytes(),
       false,
       {"App"},
       [&](const fs::path& f) {
         for (int i = 0; i < 3; ++i)
           EXPECT_EQ(testsupport::readFile(f / ("App/large" + std::to_string(i))), large(i));
         for (int i = 0; i < 100; ++i)
           ASSERT_EQ(testsupport::readFile(f / ("App/small/" + std::to_string(i))).size(),
                     100u + i);
       }},
      {"empty archive", ZipWriter().bytes(), false, {}},
      {"\"..\" entry", ZipWriter().file("App/a", "a").file("../escaped.txt", "x").bytes(), true},
      {"\"..\" inside a name", ZipWriter().file("App/../../escaped.txt", "x").bytes(), true},
      {"absolute entry", ZipWriter().file("/tmp/corvane-absolute.txt", "x").bytes(), true},
      {"link climbing out", ZipWriter().link("App/etc", "../../../../etc").bytes(), true},
      // One rule for every link: it resolves inside the bundle (the top-level item) it is in.
      {"link to the Applications folder",
       ZipWriter().file("App/Contents/Info.plist", "p").link("App/Contents/Resources/up", "../../..")
           .bytes(),
       true},
      {"executable linked into a sibling folder",
       ZipWriter()
           .file("Other/run", "#!/bin/sh\n", 0755)
           .link("App/Contents/MacOS/Corvane", "../../../Other/run")
           .bytes(),
       true},
      {"link climbing one level above the bundle",
       ZipWriter().link("App/Contents/l", "../../x").bytes(), true},
      {"link climbing one level above the folder", ZipWriter().link("App/l", "../../x").bytes(),
       true},
      {"link beside the bundle", ZipWriter().link("App/l", "../x").bytes(), true},
      {"a top-level link", ZipWriter().file("App/x", "x").link("Other", "App").bytes(), true},
      {"absolute link", ZipWriter().link("App/passwd", "/etc/passwd").bytes(), true},
      {"link to the top, then out through it",
       ZipWriter().link("App/top", "..").link("App/out", "top/..").bytes(), true},
      {"link, then a file through it",
       ZipWriter().link("App/l", "sub").file("App/l/x", "x").bytes(), true},
      {"link, then a file through it, the link escaping nowhere",
       ZipWriter().folder("App/real").link("App/l", "real").file("App/l/x", "x").bytes(), true},
      // The library reads a fifo entry as an empty file: no special file is ever made.
      {"fifo",
       ZipWriter().file("App/a", "a").entry("App/fifo", "", S_IFIFO | 0644).bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_TRUE(S_ISREG(modeOf(f / "App/fifo")));
         EXPECT_EQ(testsupport::readFile(f / "App/fifo"), "");
       }},
      {"character device", ZipWriter().entry("App/null", "", S_IFCHR | 0666).bytes(), true},
      {"damaged data (checksum)",
       [&] {
         std::string b = valid;
         b[b.find(std::string(4000, 'v')) + 100] = 'X';
         return b;
       }(),
       true},
      {"truncated archive", valid.substr(0, valid.size() / 2), true},
      {"damaged large file", damagedLarge, true},
      {"not a zip", "just some text, no archive", true},
      // Streamed and held to what the header declares: a 2 MB entry claiming 100 bytes.
      {"an entry that lies about its size",
       ZipWriter().file("App/a", "a").zeros("App/liar", 2u << 30, 100).bytes(), true},
      {"a large entry that lies about its size",
       ZipWriter().zeros("App/liar", 2u << 30, 3u << 20).bytes(), true},
      {"an entry shorter than it declares",
       ZipWriter().zeros("App/short", 1000, 5000).bytes(), true},
      {"an honest deflated entry", ZipWriter().zeros("App/zeros", 3u << 20, 3u << 20).bytes(),
       false, {"App"}, [](const fs::path& f) {
         EXPECT_EQ(fs::file_size(f / "App/zeros"), 3u << 20);
       }},
      {"a tree 2000 levels deep",
       ZipWriter().file(deepName(2000), "deep").bytes(),
       false,
       {"App"},
       [](const fs::path& f) {
         EXPECT_EQ(readBelow(f, deepName(2000)), "deep");
         foundation::ErrorPtr error;
         EXPECT_TRUE(foundation::FileManager::defaultManager().removeItemAtPath(f, &error))
             << (error ? error->description() : "");
         EXPECT_FALSE(fs::exists(f));
       }},
      {"a tree 2000 levels deep, then a damaged entry",
       [&] {
         std::string b = ZipWriter().file(deepName(2000), "deep").file("App/z", std::string(4000, 'v')).bytes();
         b[b.rfind(std::string(4000, 'v')) + 100] = 'X';
         return b;
       }(),
       true},
      {"the damaged fixture",
       testsupport::readFile(testsupport::sourceDir() + "/tests/data/damaged.zip"), true},
  };
  // The descriptors of a desktop session: nothing here may need one per level of a tree.
  ScopedDescriptorLimit descriptors(1024);
  int n = 0;
  for (const auto& way : kWays)
  for (const auto& c : cases) {
    SCOPED_TRACE(way.what);
    const std::string archive =
        testsupport::writeFile(dir + "/a" + std::to_string(n++) + ".zip", c.archive);
    const auto before = temporaryFolders();
    foundation::ErrorPtr error;
    std::string fallback;
    const mode_t umask = ::umask(c.umask);
    auto items = unpackWay(way, archive, &error, &fallback);
    ::umask(umask);
    if (way.streamed && !c.refused)
      EXPECT_EQ(fallback.empty(), !c.fallsBack) << c.what << ": " << fallback;
    if (c.refused) {
      EXPECT_FALSE(items) << c.what;
      if (!error) {
        ADD_FAILURE() << c.what << ": accepted";
        if (items && !items->empty()) fs::remove_all(fs::path(items->front()).parent_path());
        continue;
      }
      EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain) << c.what;
      EXPECT_EQ(error->code(), foundation::NSFileReadCorruptFileError) << c.what;
      EXPECT_EQ(temporaryFolders(), before) << c.what << ": the unpack folder is removed";
    } else {
      if (!items) {
        ADD_FAILURE() << c.what << ": " << (error ? error->description() : "");
        continue;
      }
      EXPECT_EQ(error, nullptr) << c.what;
      EXPECT_EQ(names(*items), c.items) << c.what;
      const fs::path folder = items->empty() ? fs::path() : fs::path(items->front()).parent_path();
      if (c.check) c.check(folder);
      if (!items->empty()) fs::remove_all(folder);
    }
  }
  // Nothing came out anywhere near the folders the hostile names aimed at.
  const fs::path temp = foundation::SearchPaths::temporaryDirectory();
  EXPECT_FALSE(fs::exists(temp / "escaped.txt"));
  EXPECT_FALSE(fs::exists(temp.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(temp.parent_path().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/corvane-absolute.txt"));
}

// Bytes of every file below folder (not following links).
std::uintmax_t bytesBelow(const fs::path& folder) {
  std::uintmax_t sum = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) sum += e.file_size();
  return sum;
}

// What the unpacking writes into a folder on a small file system, called directly (so whatever
// it wrote before a failure stays for the test to see): an archive that declares more than fits
// is refused before anything is written, with the out-of-space error naming the folder, and no
// file grows past the size its entry declares.
TEST_F(Unpack, BoundsTable) {
  if (!canMount()) GTEST_SKIP() << "no private mount namespace for a small tmpfs";
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    const char* what;
    std::string archive;
    long code;                 // 0: unpacked
    std::uintmax_t mostBytes;  // left in the folder at most
  } cases[] = {
      {"an honest bomb: 3 GiB of zeros declared", ZipWriter().zeros("App/zeros", 3ull << 30, 3ull << 30).bytes(),
       foundation::NSFileWriteOutOfSpaceError, 0},
      {"small entries that together do not fit",
       [] {
         ZipWriter w;
         w.file("App/first", "written first");
         for (int i = 0; i < 40; ++i) w.zeros("App/z" + std::to_string(i), MiB, MiB);
         return w.bytes();
       }(),
       foundation::NSFileWriteOutOfSpaceError, 0},
      {"fits only without the margin", ZipWriter().zeros("App/zeros", 30 * MiB, 30 * MiB).bytes(),
       foundation::NSFileWriteOutOfSpaceError, 0},
      {"fits with the margin", ZipWriter().zeros("App/zeros", 8 * MiB, 8 * MiB).bytes(), 0,
       8 * MiB},
      {"a large entry that lies about its size",
       ZipWriter().zeros("App/liar", 512 * MiB, 2 * MiB).bytes(),
       foundation::NSFileReadCorruptFileError, 2 * MiB},
  };
  int n = 0;
  for (const auto& way : kWays)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(way.what);
    ScopedTmpfs small(work() + "/bounds" + std::to_string(n), "32m");
    ASSERT_TRUE(small.mounted());
    const std::string archive =
        testsupport::writeFile(work() + "/bounds" + std::to_string(n++) + ".zip", c.archive);
    const std::string folder = small.path() + "/unpack";
    fs::create_directory(folder);
    foundation::ErrorPtr error;
    if (way.streamed) {
      // The body lies elsewhere: only what is unpacked takes the small file system's room.
      sys::StreamingZipExtraction stream(archive + ".body", folder, -1);
      writeInPieces(archive, archive + ".body", 64 << 10,
                    [&](std::int64_t bytes) { stream.bodyWritten(bytes); });
      stream.bodyEnded();
      error = stream.finish(archive);
      fs::remove(archive + ".body");
    } else {
      error = sys::unpackZipArchive(archive, folder);
    }
    if (c.code == 0) {
      EXPECT_EQ(error, nullptr) << error->description();
    } else if (!error) {
      ADD_FAILURE() << "unpacked";
    } else {
      EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain) << error->description();
      EXPECT_EQ(error->code(), c.code) << error->description();
      if (c.code == foundation::NSFileWriteOutOfSpaceError) {
        EXPECT_EQ(error->userInfo().string(foundation::NSFilePathErrorKey).value_or(""), folder);
        EXPECT_EQ(fs::directory_iterator(folder), fs::directory_iterator())
            << "refused before anything is written";
      }
    }
    EXPECT_LE(bytesBelow(folder), c.mostBytes);
  }
}

}  // namespace
}  // namespace updatetest

namespace updatetest {
namespace {

int threadsOf(pid_t pid) {
  int count = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// Force-quitting the installer while it unpacks leaves no process behind (the unpacking is in
// the installer's own threads) and the installed application as it was.
TEST_F(Unpack, KillDuringUnpackingLeavesNoProcessAndTheOldApplication) {
  ZipWriter many;
  for (int i = 0; i < 20000; ++i)
    many.file(
        "Corvane.app/Contents/Resources/r" + std::to_string(i % 100) + "/f" + std::to_string(i),
        std::string(200, static_cast<char>('a' + i % 26)));
  const std::string archive = many.write(work() + "/big.zip");
  makeBundle(installedApp(), "com.norvale.corvane", "1.0");
  const std::string plist = installedApp() + "/Contents/Info.plist";
  const std::string before = testsupport::readFile(plist);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string probe = CORVANE_UNPACK_PROBE;
  const std::string app = installedApp();
  char* args[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(archive.c_str()),
                  const_cast<char*>(app.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, &attributes, args, environ), 0);
  posix_spawnattr_destroy(&attributes);

  // The unpacking threads are there only while it unpacks.
  bool unpacking = false;
  for (int i = 0; i < 20000 && !unpacking; ++i) {
    unpacking = threadsOf(pid) > 1;
    if (!unpacking) usleep(100);
  }
  ASSERT_TRUE(unpacking) << "the probe ended before its unpacking could be seen";
  usleep(20000);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the probe finished before it was killed";

  // Nothing of its process group lives on.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ::kill(-pid, 0) != 0 && errno == ESRCH;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "a process of the killed installer's group is still running";
  EXPECT_EQ(testsupport::readFile(plist), before);
  EXPECT_EQ(bundleVersion(installedApp()), "1.0");
}

}  // namespace
}  // namespace updatetest
