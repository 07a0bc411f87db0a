#include "Platform/System/LaunchScript.h"

#include <filesystem>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"

namespace sys {

std::string LaunchScript::shellFunctions() {
  // The rules of RunningApplication: owner, executable in the bundle's Contents/MacOS, or a
  // script there run by its interpreter. The background job stays in the script's process
  // group, so setsid(1) need not fork and $! is the program's own pid, which leads the new
  // session: whatever it starts stays in that session unless it makes one of its own.
  return R"bash(corvane_runs_bundle() {
  local entry=/proc/$1 path argument count=0
  if path=$(readlink "$entry/exe" 2>/dev/null); then
    case ${path% (deleted)} in "$2"/Contents/MacOS/*) return 0 ;; esac
  fi
  while [ "$count" -lt 3 ] && IFS= read -r -d '' argument; do
    if [ "$count" -gt 0 ]; then
      case $argument in "$2"/Contents/MacOS/*) return 0 ;; esac
    fi
    count=$((count + 1))
  done <"$entry/cmdline" 2>/dev/null
  return 1
}
corvane_bundle_running() {
  local entry path argument count
  local -a owned=()
  for entry in /proc/[0-9]*; do
    [ -O "$entry" ] && owned+=("$entry")
  done
  # One readlink for all: a fork per process would make every attempt slow.
  while IFS= read -r path; do
    case ${path% (deleted)} in "$1"/Contents/MacOS/*) return 0 ;; esac
  done < <(readlink -- "${owned[@]/%//exe}" 2>/dev/null)
  for entry in "${owned[@]}"; do
    count=0
    while [ "$count" -lt 3 ] && IFS= read -r -d '' argument; do
      if [ "$count" -gt 0 ]; then
        case $argument in "$1"/Contents/MacOS/*) return 0 ;; esac
      fi
      count=$((count + 1))
    done <"$entry/cmdline" 2>/dev/null
  done
  return 1
}
corvane_session_lives() {
  local sid=$1 stat fields
  # The leader itself, most often: one read.
  if IFS= read -r fields <"/proc/$sid/stat" 2>/dev/null; then
    fields=${fields##*") "}
    [ "${fields%% *}" != Z ] && return 0
  fi
  # Else anything it left behind in its session (state, parent, group, session, ...).
  for stat in /proc/[0-9]*/stat; do
    [ -O "$stat" ] || continue
    IFS= read -r fields <"$stat" 2>/dev/null || continue
    fields=${fields##*") "}
    set -f
    set -- $fields
    set +f
    [ "$4" = "$sid" ] && [ "$1" != Z ] && return 0
  done
  return 1
}
corvane_open() {
  corvane_bundle_running "$1" && return 0
  corvane_start "$@"
}
corvane_start() {
  local bundle=$1 pid tries=0 seen=0
  shift
  [ -x "$1" ] || return 1
  setsid "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  # Started means: seen running from the bundle and still alive a moment later, or, for a
  # launcher that hands over to a program outside the bundle (an interpreter, a wrapper),
  # something of the session it leads still alive after the whole wait. Whatever ends before
  # that did not start, and only then is the caller to try again.
  while [ "$tries" -lt 50 ]; do
    sleep 0.05
    tries=$((tries + 1))
    corvane_session_lives "$pid" || return 1
    if [ "$seen" -eq 0 ]; then
      corvane_runs_bundle "$pid" "$bundle" && seen=$tries
    elif [ $((tries - seen)) -ge 4 ]; then
      return 0
    fi
  done
  return 0
}
)bash";
}

// Any failure to resolve the path, not just a missing folder, gives back the input unchanged;
// nothing is thrown.
std::string LaunchScript::canonicalBundlePath(const std::string& bundlePath) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(bundlePath, error);
  return error ? bundlePath : canonical.string();
}

std::string LaunchScript::executablePathForBundle(const std::string& bundlePath) {
  if (auto bundle = foundation::Bundle::bundleWithPath(bundlePath)) {
    std::string executable = bundle->executablePath();
    // A bundle that loads but names no executable falls through to the path below:
    // "/opt/Sample.app" then gives "/opt/Sample.app/Contents/MacOS/Sample".
    if (!executable.empty()) return executable;
  }
  namespace path = foundation::path;
  return path::join(path::join(bundlePath, "Contents/MacOS"),
                    path::deletingExtension(path::lastComponent(bundlePath)));
}

}  // namespace sys
