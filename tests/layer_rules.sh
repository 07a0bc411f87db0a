#!/usr/bin/env bash
# The include rules of the layers: only Platform/Kit sees Qt; only Platform/* sees the
# third-party libraries. Prints every offending line and fails when there is one.
set -u
top=${1:-$(dirname "$0")/..}
cd "$top" || exit 2
fail=0
check() {  # check "<what>" "<regex>" dirs...
  local what=$1 re=$2; shift 2
  local hits
  hits=$(grep -RnE "$re" --include='*.h' --include='*.cpp' "$@" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "layer rule broken: $what"
    echo "$hits"
    fail=1
  fi
}
qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|qt[a-z]*/|Qt[A-Za-z]*/)'
third='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](curl/|plist/|spdlog/|openssl/|nlohmann/|pugixml|archive|zip\.h|libdeflate)'
engine_dirs=(App Core/Model Core/Extensions Platform/Foundation Platform/Dispatch Platform/Net Platform/System)
existing=()
for d in "${engine_dirs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
check "Qt outside Platform/Kit" "$qt" "${existing[@]}" Core/View Installer PrivilegedHelper tools
above=()
for d in App Core Installer PrivilegedHelper tools; do [ -d "$d" ] && above+=("$d"); done
check "third-party library above Platform" "$third" "${above[@]}"
[ $fail -eq 0 ] && echo "layer rules hold"
exit $fail
