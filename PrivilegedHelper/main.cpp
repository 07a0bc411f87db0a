// corvane-install-helper DESTINATION ARCHIVE PARENT DIGEST ITEM
// corvane-install-helper --delta DESTINATION DELTA PARENT DIGEST TREESHA256
//
// The one program of the Corvane Installer that runs as root. The installer starts it through
// pkexec (the polkit action com.norvale.corvane.installer) when the user may not write the
// folder of an application bundle. It installs the bundle ITEM of the zip archive ARCHIVE in
// place of the bundle DESTINATION, whose folder is PARENT, but only what root itself verified:
//
//   DESTINATION  an absolute path without empty, "." or ".." components whose last component
//                ends in ".app", directly inside PARENT; an existing DESTINATION must be a
//                folder, not a symbolic link.
//   ARCHIVE      the downloaded package, an absolute path. It is read exactly once, with the
//                rights of the user who asked for the installation (PKEXEC_UID, or SUDO_UID when
//                root started the helper; root when neither is set), into a folder that only
//                root can enter. It must be a regular file that fits in PARENT's file system.
//   PARENT       an existing folder reached without symbolic links; it and every folder above
//                it belong to root, and none of them can be written by anybody else (sticky
//                folders such as /tmp aside), so no other user can rename what the helper works
//                on. It must be a folder the installer manages for that user: /opt (the
//                Applications folder of an installed system), the user's "ApplicationsFolder"
//                setting (read as the user from ~/.config/com.norvale.corvane.installer.plist;
//                when root started the helper, from its own $XDG_CONFIG_HOME), the folder
//                CORVANE_APPLICATIONS_DIR names (which pkexec never passes on, so only root can
//                set it), or the folder of the installer bundle that DESTINATION is (its
//                self-update).
//   DIGEST       the digest the package was verified against, tagged with its algorithm:
//                "md5:<32 hex digits>" or "sha256:<64 hex digits>", in either case.
//   ITEM         the name of the bundle inside the archive (one component ending in ".app").
//
// Steps, all inside a fresh folder PARENT/.Install.XXXXXXXX that only root can enter (it holds
// a lock on it while it runs; an earlier one whose lock is free was left by a killed run and is
// removed first):
//   1. copy ARCHIVE in (read as the user); 2. check its digest on that copy; 3. unpack the copy
//   with the installer's own extraction (no entry leaves the folder, no hard links or special
//   files, no owners, the same bounds as the user's own installation); 4. check the bundle: a
//   folder with Contents/Info.plist, no special file, no hard link, no symbolic link that is
//   absolute or resolves outside the bundle, and Corvane (com.norvale.corvane, only into the
//   Applications folder) or its installer (com.norvale.corvane.installer) by its Info.plist,
//   which a child with the user's rights parses; 5. make it root's, readable by everyone, writable by
//   root only, without set-user-id and set-group-id bits; 6. exchange it with DESTINATION in one
//   step (renameat2 RENAME_EXCHANGE; two renames where the file system has no exchange), so
//   DESTINATION is never missing or half written; the old bundle goes with the staging folder.
//   After step 1 nothing is read from a path that anybody but root can change.
//
// With --delta the new bundle is built from the installed one instead of unpacked, by the
// installer's own delta applier: DELTA is read once as the user like ARCHIVE; DIGEST must be
// "sha256:<64 hex digits>", the published digest of the delta; TREESHA256 is the tree digest the
// built bundle must have (the manifest's "TreeSHA256"). DESTINATION must exist, and it and
// everything in it must be root's and writable by root only (so nobody else can change a file
// the delta is applied to). Step 3 then builds the bundle into the staging folder from root's
// copy of the delta and DESTINATION: each installed file the delta reuses or patches is checked
// against the digest the delta names, opened below DESTINATION without following any symbolic
// link, each result and the whole tree checked too. Steps 4 to 6 are the same as for a package.
//
// Writes "corvane-elevation: started" first on standard error (the installer tells by it that the
// helper ran, not only pkexec); exits 0 on success and 1 with "corvane-install-helper: <reason>"
// on standard error otherwise; 3 (with a reason likewise) when a delta does not build the
// expected bundle on what is installed: a wrong digest of the delta, an installed file that is
// not the one the delta was made against, a damaged delta, a wrong result, or an installed
// bundle that is missing or not root's alone; the full package can still be installed then.
// Nothing but the arguments, the invoking user's id and that
// user's setting decides what it does: the environment is cleared at once, no program is run.
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/System/Delta/DeltaApply.h"
#include "Platform/System/ZipExtraction.h"

namespace {

constexpr const char* kInstallerIdentifier = "com.norvale.corvane.installer";
constexpr const char* kApplicationIdentifier = "com.norvale.corvane";
constexpr const char* kSystemApplicationsFolder = "/opt";
// What must stay free beside the copied archive.
constexpr std::uint64_t kFreeSpaceMargin = 1u << 20;
// No single file written may grow beyond this.
constexpr rlim_t kFileSizeLimit = rlim_t{8} << 30;

std::string gStaging;  // removed on every exit once made

void removeTree(const std::string& path);

// Exit statuses: 1 for a refusal or failure, kDeltaRefused for a delta that does not build the
// expected bundle on the installed one (the installer takes the full package then).
constexpr int kFailed = 1;
constexpr int kDeltaRefused = 3;

[[noreturn]] void failWith(int status, const std::string& why) {
  std::fprintf(stderr, "corvane-install-helper: %s\n", why.c_str());
  if (!gStaging.empty()) removeTree(gStaging);
  std::exit(status);
}
[[noreturn]] void fail(const std::string& why) { failWith(kFailed, why); }
[[noreturn]] void refuseDelta(const std::string& why) { failWith(kDeltaRefused, why); }

std::string errnoText(int number = errno) { return std::strerror(number); }

bool plainAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  const std::string slashed = path + "/";
  return slashed.find("//") == std::string::npos && slashed.find("/./") == std::string::npos &&
         slashed.find("/../") == std::string::npos;
}

// Whether text is exactly length hex digits; lowers them in place.
bool lowercaseHex(std::string& text, std::size_t length) {
  if (text.size() != length || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

bool bundleName(const std::string& name) {
  return name.size() > 4 && name.find('/') == std::string::npos &&
         name.compare(name.size() - 4, 4, ".app") == 0;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Every folder from folder up to / is root's and closed to others (sticky folders aside).
void requireRootOnlyChain(const std::string& folder) {
  for (std::string f = folder;; f = folderOf(f)) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0) fail("cannot inspect " + f + ": " + errnoText());
    if (st.st_uid != 0 || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
      fail(f + " can be changed by users other than root");
    if (f == "/") return;
  }
}

struct Invoker {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string configFolder;  // where that user's settings are
};

// In a child: the user's rights and nothing else from here on (no supplementary groups).
void becomeUser(const Invoker& user) {
  if (user.uid == 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0)
    ::_exit(1);
}

// Starts a child with the user's rights only, which runs work(write end of a pipe) and exits
// with its result; the child's id, and the pipe's read end in *readEnd. The child never calls
// fail(): what it could not do is its exit status.
template <class Work>
pid_t startAsUser(const Invoker& user, int* readEnd, Work work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("cannot make a pipe: " + errnoText());
  const pid_t child = ::fork();
  if (child < 0) fail("cannot start a process: " + errnoText());
  if (child == 0) {
    ::close(ends[0]);
    becomeUser(user);
    ::_exit(work(ends[1]));
  }
  ::close(ends[1]);
  *readEnd = ends[0];
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to limit bytes from fd into text.
void readAll(int fd, std::string& text, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return;
  }
}

// What the user's own files say, read as the user: the Applications folder setting, and whether
// DESTINATION is an installer bundle now.
struct UserView {
  std::string applicationsFolder;
  bool destinationIsInstaller = false;
};

UserView readUserView(const Invoker& user, const std::string& destination) {
  int readEnd = -1;
  const pid_t child = startAsUser(user, &readEnd, [&](int out) {
    std::string answer;
    auto settings = foundation::PropertyList::readOwnFile(user.configFolder + "/" +
                                                          kInstallerIdentifier + ".plist");
    if (settings && settings->asDictionary())
      answer = settings->asDictionary()->string("ApplicationsFolder").value_or("");
    answer.push_back('\0');
    auto info = foundation::PropertyList::readFile(destination + "/Contents/Info.plist");
    const bool installer = info && info->asDictionary() &&
                           info->asDictionary()->string("CFBundleIdentifier") ==
                               std::optional<std::string>(kInstallerIdentifier);
    answer.push_back(installer ? '1' : '0');
    return writeAll(out, answer.data(), answer.size()) ? 0 : 1;
  });
  std::string text;
  readAll(readEnd, text, 8192);
  ::close(readEnd);
  UserView view;
  if (waitFor(child) != 0) return view;
  const auto nul = text.find('\0');
  if (nul == std::string::npos || nul + 2 != text.size()) return view;
  view.applicationsFolder = withoutTrailingSlashes(text.substr(0, nul));
  view.destinationIsInstaller = text[nul + 1] == '1';
  return view;
}

// The CFBundleIdentifier of the Info.plist open at fd, parsed in a child with the user's rights
// only (what a package says is not parsed as root); empty when there is none.
std::string bundleIdentifierAsUser(const Invoker& user, int fd) {
  int readEnd = -1;
  const pid_t child = startAsUser(user, &readEnd, [&](int out) {
    std::string bytes;
    readAll(fd, bytes, 1 << 20);
    auto info = foundation::PropertyList::readData(foundation::Data(bytes.begin(), bytes.end()));
    const std::string identifier =
        info && info->asDictionary()
            ? info->asDictionary()->string("CFBundleIdentifier").value_or("")
            : "";
    return writeAll(out, identifier.data(), identifier.size()) ? 0 : 1;
  });
  std::string identifier;
  readAll(readEnd, identifier, 4096);
  ::close(readEnd);
  return waitFor(child) == 0 ? identifier : "";
}

// Removes path and everything below it, at any depth, without following a link.
void removeTree(const std::string& path) {
  char* roots[] = {const_cast<char*>(path.c_str()), nullptr};
  FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT, nullptr);
  if (!walk) return;
  while (FTSENT* e = ::fts_read(walk)) {
    if (e->fts_info == FTS_D) continue;
    if (e->fts_info == FTS_DP) {
      ::rmdir(e->fts_accpath);
    } else {
      ::unlink(e->fts_accpath);
    }
  }
  ::fts_close(walk);
}

// What in the bundle at path (not following links) belongs to anybody but root or can be written
// by anybody else; empty when nothing does.
std::string notRootsAlone(const std::string& path) {
  char* roots[] = {const_cast<char*>(path.c_str()), nullptr};
  FTS* walk = ::fts_open(roots, FTS_PHYSICAL, nullptr);
  if (!walk) return "cannot walk " + path + ": " + errnoText();
  std::string problem;
  while (FTSENT* e = ::fts_read(walk)) {
    if (e->fts_info == FTS_DP) continue;
    if (e->fts_info == FTS_DNR || e->fts_info == FTS_ERR || e->fts_info == FTS_NS) {
      problem = "cannot inspect " + std::string(e->fts_path) + ": " + errnoText(e->fts_errno);
      break;
    }
    const struct stat& st = *e->fts_statp;
    if (st.st_uid != 0 || (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)))) {
      problem = std::string(e->fts_path) + " can be changed by users other than root";
      break;
    }
  }
  ::fts_close(walk);
  return problem;
}

bool isStagingName(const char* name) {
  if (std::strncmp(name, ".Install.", 9) != 0 || std::strlen(name) != 17) return false;
  for (const char* c = name + 9; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Staging folders of earlier runs that were killed: root's, and no running helper holds them.
void removeEarlierStaging(const std::string& parent) {
  DIR* folder = ::opendir(parent.c_str());
  if (!folder) return;
  while (dirent* entry = ::readdir(folder)) {
    if (!isStagingName(entry->d_name)) continue;
    const std::string path = parent + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeTree(path);
      std::fprintf(stderr, "corvane-install-helper: removed %s, left by an earlier run\n",
                   path.c_str());
    }
    ::close(fd);
  }
  ::closedir(folder);
}

// Step 1 and 2: the archive (or the delta), read once as the user, into staging/copyName; its
// digest.
std::string copyArchive(const Invoker& user, const std::string& archive, const std::string& copy,
                        const char* copyName, int stagingFd, const std::string& algorithm) {
  int readEnd = -1;
  const pid_t child = startAsUser(user, &readEnd, [&](int out) {
    // Not blocking on a fifo; only a regular file is read, and no more than its size then.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 2;
    if (!S_ISREG(st.st_mode)) return 3;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (!writeAll(out, &size, sizeof size)) return 1;
    std::uint64_t left = size;
    char buffer[1 << 16];
    while (left > 0) {
      const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left : sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 2;
      if (!writeAll(out, buffer, static_cast<std::size_t>(n))) return 1;
      left -= static_cast<std::uint64_t>(n);
    }
    return 0;
  });

  auto readExactly = [&](void* into, std::size_t size) {
    char* at = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t n = ::read(readEnd, at, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  auto refused = [&](const std::string& why) {
    ::close(readEnd);
    ::kill(child, SIGKILL);
    waitFor(child);
    fail(why);
  };

  std::uint64_t size = 0;
  if (!readExactly(&size, sizeof size)) {
    ::close(readEnd);
    const int status = waitFor(child);
    fail(status == 3 ? "the archive is not a regular file: " + archive
                     : "cannot read the archive " + archive);
  }
  struct statvfs space {};
  if (::fstatvfs(stagingFd, &space) != 0) refused("cannot inspect the free space: " + errnoText());
  const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  if (size > free || free - size < kFreeSpaceMargin)
    refused("the archive (" + std::to_string(size) + " bytes) does not fit in " +
            folderOf(gStaging) + " (" + std::to_string(free) + " bytes free)");

  const int out = ::openat(stagingFd, copyName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) refused("cannot write " + copy + ": " + errnoText());
  foundation::MD5Digest md5;
  foundation::SHA256Digest sha256;
  std::uint64_t left = size;
  std::vector<char> buffer(1 << 16);
  while (left > 0) {
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    if (!readExactly(buffer.data(), want)) refused("cannot read the archive " + archive);
    if (algorithm == "md5") {
      md5.update(buffer.data(), want);
    } else {
      sha256.update(buffer.data(), want);
    }
    if (!writeAll(out, buffer.data(), want)) refused("cannot write " + copy + ": " + errnoText());
    left -= want;
  }
  ::close(out);
  ::close(readEnd);
  if (waitFor(child) != 0) fail("cannot read the archive " + archive);
  return algorithm == "md5" ? foundation::MD5Digest::hexString(md5.finish())
                            : foundation::SHA256Digest::hexString(sha256.finish());
}

// Step 4 and 5: the bundle holds nothing that is not a plain file, folder or inner link, and
// becomes root's and read-only for others.
void checkAndSeal(const std::string& bundle, const std::string& shown) {
  const int bundleFd = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (bundleFd < 0) fail("the archive holds no bundle " + shown);
  struct stat st {};
  if (::fstatat(bundleFd, "Contents", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      ::fstatat(bundleFd, "Contents/Info.plist", &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    fail(shown + " in the archive is not an application bundle");

  char* roots[] = {const_cast<char*>(bundle.c_str()), nullptr};
  FTS* walk = ::fts_open(roots, FTS_PHYSICAL, nullptr);
  if (!walk) fail("cannot walk the bundle: " + errnoText());
  while (FTSENT* e = ::fts_read(walk)) {
    const std::string inside = shown + std::string(e->fts_path).substr(bundle.size());
    switch (e->fts_info) {
      case FTS_DP:
        continue;
      case FTS_DNR:
      case FTS_ERR:
      case FTS_NS:
        fail("cannot inspect " + inside + ": " + errnoText(e->fts_errno));
      case FTS_SL:
      case FTS_SLNONE: {
        // Resolved by the kernel below the bundle: an absolute target, or one that climbs out
        // (alone or through other links), fails with EXDEV.
        const std::string relative = "." + std::string(e->fts_path).substr(bundle.size());
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, bundleFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) {
          ::close(static_cast<int>(fd));
        } else if (errno != ENOENT) {
          fail("the bundle holds a symbolic link that leads out of it: " + inside);
        } else {
          // A link to nothing yet: only when no ".." in it could climb out later.
          char target[4096];
          const ssize_t n = ::readlink(e->fts_accpath, target, sizeof target - 1);
          const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
          if (n <= 0 || text[0] == '/' || ("/" + text + "/").find("/../") != std::string::npos)
            fail("the bundle holds a symbolic link that leads out of it: " + inside);
        }
        if (::lchown(e->fts_accpath, 0, 0) != 0) fail("cannot take " + inside + ": " + errnoText());
        continue;
      }
      case FTS_F:
        if (e->fts_statp->st_nlink > 1) fail("the bundle holds a hard link: " + inside);
        break;
      case FTS_D:
        break;
      default:
        fail("the bundle holds a special file: " + inside);
    }
    const mode_t mode = e->fts_statp->st_mode;
    const bool searchable = S_ISDIR(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    mode_t sealed = (mode & 07777 & ~(S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH)) |
                    S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    if (searchable) sealed |= S_IXUSR | S_IXGRP | S_IXOTH;
    if (::lchown(e->fts_accpath, 0, 0) != 0 || ::chmod(e->fts_accpath, sealed) != 0)
      fail("cannot take " + inside + ": " + errnoText());
  }
  ::fts_close(walk);
  ::close(bundleFd);
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs("corvane-elevation: started\n", stderr);
  std::fflush(stderr);
  ::umask(022);
  const rlimit fileSize{kFileSizeLimit, kFileSizeLimit};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  ::signal(SIGPIPE, SIG_IGN);

  auto environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  const auto pkexecUid = environment("PKEXEC_UID");
  const auto sudoUid = environment("SUDO_UID");
  const auto configHome = environment("XDG_CONFIG_HOME");
  const auto home = environment("HOME");
  const auto applicationsDir = environment("CORVANE_APPLICATIONS_DIR");
  ::clearenv();

  if (::getuid() != 0 || ::geteuid() != 0)
    fail("must be started by pkexec or by root, not by user " + std::to_string(::getuid()));

  Invoker user;
  const bool startedByRootItself = !pkexecUid && !sudoUid;
  if (startedByRootItself) {
    user.configFolder = configHome && !configHome->empty() ? *configHome
                                                           : home.value_or("/root") + "/.config";
  } else {
    const std::string& id = pkexecUid ? *pkexecUid : *sudoUid;
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos)
      fail("invoking user id is not a number: " + id);
    const passwd* entry = ::getpwuid(static_cast<uid_t>(std::stoul(id)));
    if (!entry) fail("invoking user " + id + " is unknown");
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    user.configFolder = std::string(entry->pw_dir) + "/.config";
  }

  // corvane-install-helper --delta DESTINATION DELTA PARENT DIGEST TREESHA256, or the package form.
  const bool fromDelta = argc > 1 && std::strcmp(argv[1], "--delta") == 0;
  if (fromDelta ? argc != 7 : argc != 6)
    fail(fromDelta ? "expected 5 arguments after --delta (destination, delta, parent, digest, "
                     "tree digest), got " + std::to_string(argc - 2)
                   : "expected 5 arguments (destination, archive, parent, digest, item), got " +
                         std::to_string(argc - 1));
  char** const arguments = argv + (fromDelta ? 2 : 1);
  const std::string destination = arguments[0], archive = arguments[1], parent = arguments[2],
                    digest = arguments[3];
  const std::string name = destination.substr(destination.rfind('/') + 1);
  // A delta rebuilds the bundle that is installed, under its own name.
  const std::string item = fromDelta ? name : std::string(arguments[4]);

  if (!plainAbsolute(destination)) fail("destination is not a plain absolute path: " + destination);
  if (!plainAbsolute(archive))
    fail(std::string(fromDelta ? "delta" : "archive") + " is not a plain absolute path: " + archive);
  if (!plainAbsolute(parent) && parent != "/") fail("parent is not a plain absolute path: " + parent);
  if (!bundleName(name)) fail("destination is not an application bundle path: " + destination);
  if (!bundleName(item)) fail("item is not the name of an application bundle: " + item);

  const auto colon = digest.find(':');
  const std::string algorithm = colon == std::string::npos ? "" : digest.substr(0, colon);
  std::string expected = colon == std::string::npos ? "" : digest.substr(colon + 1);
  const std::size_t length = algorithm == "md5" && !fromDelta ? 32 : algorithm == "sha256" ? 64 : 0;
  if (length == 0 || !lowercaseHex(expected, length))
    fail(fromDelta ? "digest is not sha256:<hex>: " + digest
                   : "digest is not md5:<hex> or sha256:<hex>: " + digest);
  std::string expectedTree = fromDelta ? std::string(arguments[4]) : "";
  if (fromDelta && !lowercaseHex(expectedTree, 64))
    fail("tree digest is not 64 hex digits: " + expectedTree);

  if (folderOf(destination) != parent)
    fail("destination " + destination + " does not lie in " + parent);
  {
    char resolved[PATH_MAX];
    struct stat st {};
    if (!::realpath(parent.c_str(), resolved) || parent != resolved ||
        ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      fail("parent is not a folder reached without symbolic links: " + parent);
  }
  requireRootOnlyChain(parent);
  struct stat existing {};
  const bool replacing = ::lstat(destination.c_str(), &existing) == 0;
  if (replacing && !S_ISDIR(existing.st_mode))
    fail("destination exists and is not a bundle folder: " + destination);

  // Only a folder the installer manages for this user: the Applications folder, or the folder
  // of the installer that is updated.
  const UserView view = readUserView(user, destination);
  // Only root can set CORVANE_APPLICATIONS_DIR: pkexec passes no such variable on.
  const bool applicationsFolder =
      parent == kSystemApplicationsFolder || parent == view.applicationsFolder ||
      (applicationsDir && parent == withoutTrailingSlashes(*applicationsDir));
  if (!applicationsFolder && !(replacing && view.destinationIsInstaller))
    fail("destination " + destination + " is not in a folder the installer manages");
  // What a delta is built on must be root's alone, or a user could change a file root reads.
  if (fromDelta) {
    if (!replacing) refuseDelta("there is no installed bundle at " + destination + " to build on");
    if (const std::string problem = notRootsAlone(destination); !problem.empty())
      refuseDelta("the installed bundle is not root's alone: " + problem);
  }

  removeEarlierStaging(parent);
  std::string staging = parent == "/" ? "/.Install.XXXXXXXX" : parent + "/.Install.XXXXXXXX";
  if (!::mkdtemp(staging.data())) fail("cannot make a staging folder in " + parent + ": " + errnoText());
  gStaging = staging;
  const int stagingFd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (stagingFd < 0 || ::flock(stagingFd, LOCK_EX) != 0)
    fail("cannot hold the staging folder " + staging + ": " + errnoText());

  // 1 and 2.
  const char* copyName = fromDelta ? "update.delta" : "package.zip";
  const std::string copy = staging + "/" + copyName;
  const std::string actual = copyArchive(user, archive, copy, copyName, stagingFd, algorithm);
  if (actual != expected) {
    const std::string why = std::string("the ") + (fromDelta ? "delta" : "archive") +
                            " does not have the digest " + digest + " (its " + algorithm + " is " +
                            actual + ")";
    if (fromDelta) refuseDelta(why);
    fail(why);
  }

  // 3.
  const std::string unpacked = staging + "/unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) fail("cannot make " + unpacked + ": " + errnoText());
  const std::string bundle = unpacked + "/" + item;
  if (fromDelta) {
    // Root's copy of the delta on the installed bundle, every installed file checked against
    // the digest the delta names and the result against the tree digest the installer was given.
    sys::delta::DeltaApplyOptions options;
    options.expectedTreeSHA256 = expectedTree;
    if (auto error = sys::delta::applyDelta(copy, destination, bundle, options)) {
      const std::string why = error->localizedDescription();
      if (error->domain() == sys::delta::DeltaErrorDomain)
        refuseDelta("the delta does not build the bundle: " + why);
      fail("cannot build the bundle from the delta: " + why);
    }
  } else if (auto error = sys::unpackZipArchive(copy, unpacked)) {
    std::string why = error->userInfo().string(foundation::NSLocalizedFailureReasonErrorKey).value_or("");
    fail("cannot unpack the archive: " + (why.empty() ? error->localizedDescription() : why));
  }
  ::unlink(copy.c_str());

  // 4 and 5.
  const std::string shown = fromDelta ? item + " built from the delta" : item + " in the archive";
  checkAndSeal(bundle, item);
  // Nothing but Corvane or its installer, and only the installer in the installer's folder.
  const int infoFd = ::open((bundle + "/Contents/Info.plist").c_str(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const std::string identifier = infoFd < 0 ? "" : bundleIdentifierAsUser(user, infoFd);
  if (infoFd >= 0) ::close(infoFd);
  if (identifier != kInstallerIdentifier &&
      (identifier != kApplicationIdentifier || !applicationsFolder))
    fail(shown + " is neither Corvane nor its installer here (" +
         (identifier.empty() ? "no bundle identifier" : identifier) + ")");

  // 6.
  if (!replacing) {
    if (::renameat2(AT_FDCWD, bundle.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
      fail("cannot move the bundle to " + destination + ": " + errnoText());
  } else if (::renameat2(AT_FDCWD, bundle.c_str(), AT_FDCWD, destination.c_str(),
                         RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS)
      fail("cannot exchange " + destination + " with the new bundle: " + errnoText());
    // Two renames inside one folder: the place is empty only between them, and a failure of the
    // second puts the old bundle back.
    const std::string old = staging + "/old";
    if (::rename(destination.c_str(), old.c_str()) != 0)
      fail("cannot move the old bundle aside: " + errnoText());
    if (::rename(bundle.c_str(), destination.c_str()) != 0) {
      const int number = errno;
      ::rename(old.c_str(), destination.c_str());
      fail("cannot move the bundle to " + destination + ": " + errnoText(number));
    }
  }
  // The old bundle is inside the staging folder now and goes with it.
  removeTree(staging);
  return 0;
}
