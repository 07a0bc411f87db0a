#!/usr/bin/env bash
# The layer rules against small trees of one file each: every row says where the file lies, the
# include it holds and whether tests/layer_rules.sh must refuse it.
set -u
rules=$(cd "$(dirname "$0")" && pwd)/layer_rules.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=(
  # file                       | include                                         | refused
  "Core/View/NPButton.cpp       |#include \"Installer/NPIWindow.h\"                |yes"
  "Core/Model/NPNetwork.cpp     |#include \"Installer/Controllers/Flow/NPIScreen.h\"|yes"
  "Core/Extensions/MD5.cpp      |#include <Installer/NPIWindow.h>                  |yes"
  "Core/View/NPButton.cpp       |#include \"Core/View/NPIFont.h\"                  |no"
  "App/Model/NPINI.cpp          |#include \"Installer/NPIAppDelegate.h\"           |yes"
  "App/Model/NPINI.cpp          |#include \"Core/View/NPButton.h\"                 |yes"
  "App/Model/NPINI.cpp          |#include \"Core/View/ToolTip/NPToolTip.h\"        |yes"
  "App/Model/NPINI.cpp          |#include \"Core/Model/NPNetworkHelper.h\"         |no"
  "Platform/Foundation/URL.cpp  |#include \"App/Model/NPINI.h\"                    |yes"
  "Platform/Kit/Font.h          |#include \"Core/View/NPIFont.h\"                  |yes"
  "Platform/Net/Http.cpp        |  #  include \"Installer/NPIWindow.h\"            |yes"
  "Platform/System/Task.cpp     |#include \"tools/corvane-feed/Build.h\"           |yes"
  "Platform/Net/Http.cpp        |#include \"Platform/Foundation/URL.h\"            |no"
  "Platform/Net/Http.cpp        |#include <curl/curl.h>                            |no"
  "Installer/NPIWindow.cpp      |#include \"Core/View/NPIFont.h\"                  |no"
  "Core/View/NPButton.cpp       |#include <QFont>                                  |yes"
  "App/Model/NPINI.cpp          |#include <curl/curl.h>                            |yes"
  "App/Model/NPINI.cpp          |// #include \"Installer/NPIWindow.h\" once         |no"
  "Installer/Controllers/Flow/NPIFlowController.cpp|#include \"Installer/Controllers/ViewControllers/NPIViewController.h\"|yes"
  "Installer/Controllers/Layout/NPIAlertLayout.h|#include \"Installer/Controllers/Pictures/NPIScreenSamples.h\"|yes"
  "Installer/Controllers/Pictures/NPIScreenSamples.cpp|#include \"Installer/Controllers/ViewControllers/NPIViewController.h\"|yes"
  "Installer/Controllers/Pictures/NPIScreenSamples.h|#include \"Installer/Controllers/Flow/NPIScreen.h\"|no"
  "Installer/Controllers/ViewControllers/NPIViewController.cpp|#include \"Installer/Controllers/Pictures/NPIScreenSamples.h\"|no"
)
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
failures=0
for i in "${!rows[@]}"; do
  IFS='|' read -r file line refused <<<"${rows[$i]}"
  file=$(trim "$file"); line=${line%"${line##*[![:space:]]}"}; refused=$(trim "$refused")
  tree="$work/$i"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if bash "$rules" "$tree" >"$tree.out" 2>&1; then got=no; else got=yes; fi
  if [ "$got" != "$refused" ]; then
    echo "row $i: $file with '$line': refused=$got, expected $refused"
    sed 's/^/    /' "$tree.out"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "every row as expected"
[ $failures -eq 0 ]
