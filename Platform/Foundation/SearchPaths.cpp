#include "Platform/Foundation/SearchPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"

namespace foundation {

namespace {

std::optional<std::string> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  // The XDG rules: a relative path in these variables is invalid and ignored.
  if (!v || v[0] != '/') return std::nullopt;
  return std::string(v);
}

// Why folder cannot serve as our private temporary folder, or empty when it can.
std::string privateFolderProblem(const std::string& folder) {
  struct stat st;
  // lstat examines the name itself, so a link is refused even when it points at a good folder;
  // stat would follow it.
  if (::lstat(folder.c_str(), &st) != 0) return "cannot be examined";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to user " + std::to_string(st.st_uid);
  // The mask keeps the setuid, setgid and sticky bits, so 01700 is refused just as 0755 is, with
  // the text "has mode 1700".
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("has mode ") + mode;
  }
  return "";
}

// Makes folder with mode 0700 when nothing is there; why it cannot serve as a private folder of
// ours, or empty when it can.
std::string privateFolderMade(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    return "";
  }
  if (errno != EEXIST) return std::string("cannot be created (") + std::strerror(errno) + ")";
  return privateFolderProblem(folder);
}

std::string temporaryBase() {
  if (auto t = absoluteEnv("TMPDIR")) {
    struct stat st;
    if (::stat(t->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *t;
  }
  return "/tmp";
}

}  // namespace

std::string SearchPaths::homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, so found must be tested too. pw_dir
  // points into buf and is copied out by the return.
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string SearchPaths::applicationSupportDirectory() {
  if (auto d = absoluteEnv("XDG_DATA_HOME")) return *d;
  return path::join(homeDirectory(), ".local/share");
}

std::string SearchPaths::configDirectory() {
  if (auto d = absoluteEnv("XDG_CONFIG_HOME")) return *d;
  return path::join(homeDirectory(), ".config");
}

std::string SearchPaths::cacheDirectory() {
  if (auto d = absoluteEnv("XDG_CACHE_HOME")) return *d;
  return path::join(homeDirectory(), ".cache");
}

std::string SearchPaths::applicationsDirectory() {
  if (auto setting = UserDefaults::standardUserDefaults()->stringForKey("ApplicationsFolder");
      setting && !setting->empty()) {
    return path::expandTilde(*setting);
  }
  if (const char* env = std::getenv("CORVANE_APPLICATIONS_DIR"); env && *env) return env;
  return "/opt";
}

std::string SearchPaths::temporaryDirectory() {
  const std::string base = temporaryBase();
  const std::string preferred = path::join(base, "corvane-" + std::to_string(::geteuid()));
  const std::string problem = privateFolderMade(preferred);
  if (problem.empty()) return preferred;

  // Someone else's folder, a link or a loosened mode: never use it. A folder of ours with a
  // fixed name in the user's cache folder stands in, so runs do not leave one folder each;
  // failing that, a fresh private folder, the same one for the rest of the process.
  static std::mutex mutex;
  static std::map<std::string, std::string> fallbacks;  // base -> our stand-in
  std::lock_guard lock(mutex);
  const std::string cache = cacheDirectory();
  const std::string own = path::join(cache, "corvane-tmp");
  if ((::mkdir(cache.c_str(), 0700) == 0 || errno == EEXIST) && privateFolderMade(own).empty()) {
    if (fallbacks[base] != own)
      NPLogWarn("%s: refusing temporary folder %@ (it %@); using %@ instead", NP_FUNCTION,
                preferred, problem, own);
    fallbacks[base] = own;
    return own;
  }
  if (auto it = fallbacks.find(base);
      it != fallbacks.end() && privateFolderProblem(it->second).empty()) {
    return it->second;
  }
  std::string templ = preferred + "-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    NPLogError("%s: temporary folder %@ %@ and no private folder can be made in %@: %@",
               NP_FUNCTION, preferred, problem, base, Error::fromErrno(errno, templ, true));
    return base;
  }
  fallbacks[base] = templ;
  NPLogWarn("%s: refusing temporary folder %@ (it %@); using %@ instead", NP_FUNCTION, preferred,
            problem, templ);
  return templ;
}

std::optional<std::string> SearchPaths::runtimeDirectory(std::string* notice) {
  std::string refused;
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
    const std::string problem = privateFolderProblem(*runtime);
    if (problem.empty()) {
      if (notice) notice->clear();
      return *runtime;
    }
    refused = "the runtime folder " + *runtime + " " + problem;
  }
  // A folder per process would let two instances run side by side: the fallbacks have fixed
  // names, one in the shared temporary folder, and one in the user's own cache folder for when
  // another user took the first name.
  const std::string shared = path::join(temporaryBase(), "corvane-" + std::to_string(::geteuid()));
  const std::string sharedProblem = privateFolderMade(shared);
  if (sharedProblem.empty()) {
    if (notice) *notice = refused.empty() ? "" : refused + "; using " + shared;
    return shared;
  }
  if (!refused.empty()) refused += "; ";
  refused += shared + " " + sharedProblem;
  const std::string cache = cacheDirectory();
  if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
    if (notice) *notice = refused + "; and " + cache + " cannot be created";
    return std::nullopt;
  }
  const std::string own = path::join(cache, "corvane-runtime");
  const std::string ownProblem = privateFolderMade(own);
  if (!ownProblem.empty()) {
    if (notice) *notice = refused + "; and " + own + " " + ownProblem;
    return std::nullopt;
  }
  if (notice) *notice = refused + "; using " + own;
  return own;
}

}  // namespace foundation
