#!/usr/bin/env bash
# The include rules of the layers: only Platform/Kit sees Qt; only Platform/* sees the
# third-party libraries; no layer includes one above it (Core never the installer, App neither
# the installer nor the views, Platform nothing but Platform), and inside the installer's
# controllers the arrows point one way. Prints every offending line and fails when there is one.
set -u
top=${1:-$(dirname "$0")/..}
cd "$top" || exit 2
fail=0
check() {  # check "<what>" "<regex>" dirs...
  local what=$1 re=$2; shift 2
  local hits
  [ $# -gt 0 ] || return 0  # grep -R without a folder would search the working directory
  hits=$(grep -RnE "$re" --include='*.h' --include='*.cpp' "$@" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "layer rule broken: $what"
    echo "$hits"
    fail=1
  fi
}
qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|qt[a-z]*/|Qt[A-Za-z]*/)'
third='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](curl/|plist/|spdlog/|openssl/|nlohmann/|pugixml|archive|zip\.h|libdeflate|zstd)'
engine_dirs=(App Core/Model Core/Extensions Platform/Foundation Platform/Dispatch Platform/Net Platform/System)
existing=()
for d in "${engine_dirs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
check "Qt outside Platform/Kit" "$qt" "${existing[@]}" Core/View Installer PrivilegedHelper tools
above=()
for d in App Core Installer PrivilegedHelper tools; do [ -d "$d" ] && above+=("$d"); done
check "third-party library above Platform" "$third" "${above[@]}"

# Our own headers: a missing folder holds nothing to break a rule with.
ours='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
check "Core includes Installer" "${ours}Installer/" Core
check "App includes Installer or Core/View" "${ours}(Installer|Core/View)/" App
check "Platform includes a layer above it" "${ours}(App|Core|Installer|tools)/" Platform
# Inside the installer's controllers: the flow and the layout functions know no view controller
# or picture, and the pictures reach the screens through the flow's abstract screen only.
controllers=Installer/Controllers
check "the flow or a layout includes a view controller or a picture" \
  "${ours}${controllers}/(ViewControllers|Pictures)/" "$controllers/Flow" "$controllers/Layout"
check "a picture includes a view controller" "${ours}${controllers}/ViewControllers/" \
  "$controllers/Pictures"
[ $fail -eq 0 ] && echo "layer rules hold"
exit $fail
