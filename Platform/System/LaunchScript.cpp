#include "Platform/System/LaunchScript.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"

namespace sys {

std::string LaunchScript::shellFunctions() {
  // corvane_process_running follows the rules of ProcessList: owner, executable file name,
  // argv[0] only when the executable cannot be read.
  // The background job stays in the script's process group, so setsid(1) need not fork and $!
  // is the program's own pid.
  return R"bash(corvane_open() {
  local exe=$1 pid stat tries=0
  [ -x "$exe" ] || return 1
  setsid "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  while [ "$tries" -lt 50 ]; do
    [ "/proc/$pid/exe" -ef "$exe" ] && return 0
    IFS= read -r stat <"/proc/$pid/stat" 2>/dev/null || return 1
    stat=${stat##*") "}
    [ "${stat%% *}" = Z ] && return 1
    sleep 0.05
    tries=$((tries + 1))
  done
  return 1
}
corvane_process_running() {
  local entry name
  for entry in /proc/[0-9]*; do
    [ -O "$entry" ] || continue
    if name=$(readlink "$entry/exe" 2>/dev/null); then
      name=${name% (deleted)}
    else
      name=
      IFS= read -r -d '' name <"$entry/cmdline" 2>/dev/null
    fi
    name=${name##*/}
    [ -n "$name" ] && [ "$name" = "$1" ] && return 0
  done
  return 1
}
)bash";
}

std::string LaunchScript::executablePathForBundle(const std::string& bundlePath) {
  if (auto bundle = foundation::Bundle::bundleWithPath(bundlePath)) {
    std::string executable = bundle->executablePath();
    if (!executable.empty()) return executable;
  }
  namespace path = foundation::path;
  return path::join(path::join(bundlePath, "Contents/MacOS"),
                    path::deletingExtension(path::lastComponent(bundlePath)));
}

}  // namespace sys
