#!/bin/bash -p
# Install.sh DESTINATION SOURCE PARENT
#
# Run by the installer with administrator rights when the user may not write the Applications
# folder. Puts a copy of the unpacked application bundle SOURCE in place of the application
# bundle DESTINATION, whose folder is PARENT:
#
#   - DESTINATION must be an absolute path without "." or ".." components whose last component
#     ends in ".app", directly inside PARENT; PARENT must be an existing folder reached without
#     symbolic links; an existing DESTINATION must be a folder, not a symbolic link.
#   - SOURCE is copied, never moved, into a private folder inside PARENT (same file system), so
#     the user who owns SOURCE cannot change the copy; the copy belongs to root and nobody else
#     may write it. Symbolic links inside the bundle are copied as links, never followed.
#   - The copy takes DESTINATION's place in one step (an atomic exchange where the system offers
#     one), so DESTINATION is never missing or half written; the old bundle is removed after.
#
# Exits 0 on success and non-zero (with a reason on standard error) otherwise. Nothing but the
# three arguments decides what it does: "-p" keeps bash from reading startup files named by the
# environment, and PATH, IFS and the locale are set here.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C
IFS=$' \t\n'
umask 022

fail() {
  printf 'Install.sh: %s\n' "$*" >&2
  exit 1
}

[ "$#" -eq 3 ] || fail "expected 3 arguments (destination, source, parent), got $#"
destination=$1
source=$2
parent=$3

plain_absolute() {  # an absolute path with no empty, "." or ".." component
  case $1 in
    /*) ;;
    *) return 1 ;;
  esac
  case "$1/" in
    *//* | */./* | */../*) return 1 ;;
  esac
  return 0
}

plain_absolute "$destination" || fail "destination is not a plain absolute path: $destination"
plain_absolute "$source" || fail "source is not a plain absolute path: $source"
plain_absolute "$parent" || [ "$parent" = / ] || fail "parent is not a plain absolute path: $parent"

name=${destination##*/}
case $name in
  ?*.app) ;;
  *) fail "destination is not an application bundle path: $destination" ;;
esac
expected_parent=${destination%/*}
[ -n "$expected_parent" ] || expected_parent=/
[ "$expected_parent" = "$parent" ] || fail "destination $destination does not lie in $parent"
[ -d "$parent" ] && [ "$(realpath -e -- "$parent")" = "$parent" ] ||
  fail "parent is not a folder reached without symbolic links: $parent"
if [ -e "$destination" ] || [ -L "$destination" ]; then
  [ -d "$destination" ] && [ ! -L "$destination" ] ||
    fail "destination exists and is not a bundle folder: $destination"
fi
[ -d "$source" ] && [ ! -L "$source" ] || fail "source is not a bundle folder: $source"

work=$(mktemp -d -- "$parent/.Install.XXXXXXXX")
trap 'rm -rf -- "$work"' EXIT

# -P: links are copied as links; the copy is checked, not the source, which its owner may change.
cp -R -P -- "$source" "$work/new" || fail "cannot copy $source"
[ -d "$work/new" ] && [ ! -L "$work/new" ] && [ -f "$work/new/Contents/Info.plist" ] ||
  fail "source is not an application bundle: $source"
chmod -R u+rwX,go+rX,go-w -- "$work/new"

if [ ! -e "$destination" ]; then
  mv -T -- "$work/new" "$destination" || fail "cannot move the bundle to $destination"
  exit 0
fi

# renameat2(RENAME_EXCHANGE) through perl's syscall(); perl-base is always installed on Debian.
# Status 3: the system or the file system offers no exchange, so the fallback below is taken.
exchange() {
  command -v perl >/dev/null 2>&1 || return 3
  perl -e '
    my %renameat2 = (x86_64 => 316, aarch64 => 276, riscv64 => 276, i686 => 353, i386 => 353,
                     armv7l => 382, ppc64le => 357, s390x => 347, loongarch64 => 276);
    my $number = $renameat2{$ARGV[0]} // exit 3;
    # AT_FDCWD is -100, RENAME_EXCHANGE is 2.
    exit 0 if syscall($number, -100, $ARGV[1], -100, $ARGV[2], 2) == 0;
    exit(($!{ENOSYS} || $!{EINVAL}) ? 3 : 1);
  ' "$(uname -m)" "$1" "$2"
}

status=0
exchange "$work/new" "$destination" || status=$?
case $status in
  0) ;;  # the old bundle is now $work/new and goes with $work
  3)
    # Two renames inside one folder: the place is empty only between them, and a failure of
    # the second puts the old bundle back.
    mv -T -- "$destination" "$work/old" || fail "cannot move the old bundle aside"
    if ! mv -T -- "$work/new" "$destination"; then
      mv -T -- "$work/old" "$destination"
      fail "cannot move the bundle to $destination"
    fi
    ;;
  *) fail "cannot exchange $destination with the new bundle" ;;
esac
exit 0
