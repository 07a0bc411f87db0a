#include "Platform/Foundation/SearchPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

std::string SearchPaths::applicationsDirectory() {
  if (auto setting = UserDefaults::standardUserDefaults()->stringForKey("ApplicationsFolder");
      setting && !setting->empty()) {
    return path::expandTilde(*setting);
  }
  if (const char* env = std::getenv("CORVANE_APPLICATIONS_DIR"); env && *env) return env;
  return "/opt";
}

std::string SearchPaths::temporaryDirectory() {
  std::string base = "/tmp";
  if (auto t = absoluteEnv("TMPDIR")) {
    struct stat st;
    if (::stat(t->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) base = *t;
  }
  const std::string preferred = path::join(base, "corvane-" + std::to_string(::geteuid()));

  // Creating first and examining only on failure leaves no gap between a check and the creation.
  if (::mkdir(preferred.c_str(), 0700) == 0) {
    ::chmod(preferred.c_str(), 0700);  // whatever the umask took away
    return preferred;
  }
  std::string problem = errno == EEXIST ? privateFolderProblem(preferred) : "cannot be created";
  if (problem.empty()) return preferred;

  // Someone else's folder, a link or a loosened mode: never use it. A fresh private folder
  // stands in, the same one for the rest of the process.
  static std::mutex mutex;
  static std::map<std::string, std::string> fallbacks;  // base -> our mkdtemp folder
  std::lock_guard lock(mutex);
  // Keyed by base because TMPDIR can change between calls. A remembered folder is examined again,
  // and one since removed or loosened is replaced below.
  if (auto it = fallbacks.find(base);
      it != fallbacks.end() && privateFolderProblem(it->second).empty()) {
    return it->second;
  }
  // mkdtemp overwrites the six X characters in place, so templ then holds the real name.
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

std::string SearchPaths::runtimeDirectory() {
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR");
      runtime && privateFolderProblem(*runtime).empty())
    return *runtime;
  return temporaryDirectory();
}

}  // namespace foundation
