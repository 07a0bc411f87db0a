#!/bin/bash -p
# Install.sh DESTINATION ARCHIVE PARENT DIGEST ITEM
#
# Run by the installer with administrator rights when the user may not write the folder of an
# application bundle. Installs the bundle ITEM of the zip archive ARCHIVE in place of the bundle
# DESTINATION, whose folder is PARENT, but only what root itself has verified:
#
#   DESTINATION  an absolute path without "." or ".." components whose last component ends in
#                ".app", directly inside PARENT; an existing DESTINATION must be a folder, not a
#                symbolic link.
#   ARCHIVE      the downloaded package, an absolute path. It is read exactly once, with the
#                rights of the user who asked for the installation (PKEXEC_UID or SUDO_UID; root
#                when neither is set), into a folder that only root can write.
#   PARENT       an existing folder reached without symbolic links; it and every folder above it
#                belong to root, and none of them can be written by anybody else (sticky folders
#                such as /tmp aside), so no other user can rename what this script works on.
#   DIGEST       the digest the package was verified against, tagged with its algorithm:
#                "md5:<32 hex digits>" or "sha256:<64 hex digits>".
#   ITEM         the name of the bundle inside the archive (one component ending in ".app").
#
# Steps, all inside a fresh folder PARENT/.Install.XXXXXXXX that only root can enter:
#   1. copy ARCHIVE in (as the user); 2. check its digest on that copy (md5sum / sha256sum);
#   3. unpack the copy with /usr/bin/unzip (no entry leaves the folder, no owners restored,
#      set-user-id bits dropped); 4. check the bundle: a folder with Contents/Info.plist, no
#      special files, no hard links, no absolute symbolic link and none that leads out of the
#      bundle; 5. make it root's and read-only for others; 6. swap it into DESTINATION in one
#      step (an atomic exchange where the system offers one), so DESTINATION is never missing or
#      half written; the old bundle is removed after. After step 1 nothing is read from a path
#      that anybody but root can change.
#
# Exits 0 on success and non-zero (with a reason on standard error) otherwise. Nothing but the
# five arguments and the invoking user's id decides what it does: "-p" keeps bash from reading
# startup files named by the environment, and PATH, IFS and the locale are set here.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C
IFS=$' \t\n'
umask 022
# No single unpacked file, nor the copied archive, may grow beyond 8 GiB (in 1 KiB blocks).
ulimit -f 8388608

fail() {
  printf 'Install.sh: %s\n' "$*" >&2
  exit 1
}

[ "$#" -eq 5 ] ||
  fail "expected 5 arguments (destination, archive, parent, digest, item), got $#"
destination=$1
archive=$2
parent=$3
digest=$4
item=$5

plain_absolute() { # an absolute path with no empty, "." or ".." component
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
plain_absolute "$archive" || fail "archive is not a plain absolute path: $archive"
plain_absolute "$parent" || [ "$parent" = / ] || fail "parent is not a plain absolute path: $parent"

name=${destination##*/}
case $name in
  ?*.app) ;;
  *) fail "destination is not an application bundle path: $destination" ;;
esac
case $item in
  */* | .app) fail "item is not the name of an application bundle: $item" ;;
  ?*.app) ;;
  *) fail "item is not the name of an application bundle: $item" ;;
esac
case $digest in
  md5:*) algorithm=md5 length=32 ;;
  sha256:*) algorithm=sha256 length=64 ;;
  *) fail "digest is not md5:<hex> or sha256:<hex>: $digest" ;;
esac
expected=${digest#*:}
[ "${#expected}" -eq "$length" ] && [[ $expected =~ ^[0-9a-fA-F]+$ ]] ||
  fail "digest is not md5:<hex> or sha256:<hex>: $digest"
expected=${expected,,}

expected_parent=${destination%/*}
[ -n "$expected_parent" ] || expected_parent=/
[ "$expected_parent" = "$parent" ] || fail "destination $destination does not lie in $parent"
[ -d "$parent" ] && [ "$(realpath -e -- "$parent")" = "$parent" ] ||
  fail "parent is not a folder reached without symbolic links: $parent"

# Every folder from PARENT up to / must be root's and closed to others, or another user could
# move the work folder away and put one of theirs in its place between two steps.
folder=$parent
while :; do
  read -r owner mode < <(stat -c '%u %a' -- "$folder") || fail "cannot inspect $folder"
  mode=$((8#$mode))
  if [ "$owner" -ne 0 ] || { [ $((mode & 8#022)) -ne 0 ] && [ $((mode & 8#1000)) -eq 0 ]; }; then
    fail "$folder can be changed by users other than root"
  fi
  [ "$folder" = / ] && break
  folder=${folder%/*}
  [ -n "$folder" ] || folder=/
done

if [ -e "$destination" ] || [ -L "$destination" ]; then
  [ -d "$destination" ] && [ ! -L "$destination" ] ||
    fail "destination exists and is not a bundle folder: $destination"
fi

work=$(mktemp -d -- "$parent/.Install.XXXXXXXX")
trap 'rm -rf -- "$work"' EXIT
package=$work/package.zip
unpacked=$work/unpacked

# 1. The one read of a path the user controls, with the user's own rights: root never reads a
# file for them that they could not read themselves.
user=${PKEXEC_UID:-${SUDO_UID:-}}
if [ -n "$user" ] && [ "$(id -u)" -eq 0 ] && [ "$user" != 0 ]; then
  [[ $user =~ ^[0-9]+$ ]] || fail "invoking user id is not a number: $user"
  group=$(id -g -- "$user" 2>/dev/null) || fail "invoking user $user is unknown"
  setpriv --reuid="$user" --regid="$group" --clear-groups -- cat -- "$archive" >"$package" ||
    fail "cannot read the archive $archive"
else
  cat -- "$archive" >"$package" || fail "cannot read the archive $archive"
fi

# 2. The digest of the copy, which only root can change from here on.
# Through standard input: md5sum escapes file names, and with them its output, otherwise.
actual=$("${algorithm}sum" -b <"$package") || fail "cannot compute the digest of the archive"
actual=${actual%% *}
[ "$actual" = "$expected" ] ||
  fail "the archive does not have the digest $digest (its $algorithm is $actual)"

# 3. Unpack. unzip keeps every entry inside the folder ("../" and leading "/" are dropped),
# restores no owner without -X and drops set-user-id bits without -K.
mkdir -m 0700 -- "$unpacked"
status=0
unzip -qq "$package" -d "$unpacked" >"$work/unzip.log" 2>&1 || status=$?
[ "$status" -le 1 ] || fail "cannot unpack the archive: $(tail -n 1 -- "$work/unzip.log")"

# 4. What is installed is the verified bundle and only it.
bundle=$unpacked/$item
[ -d "$bundle" ] && [ ! -L "$bundle" ] || fail "the archive holds no bundle $item"
[ -f "$bundle/Contents/Info.plist" ] && [ ! -L "$bundle/Contents/Info.plist" ] &&
  [ ! -L "$bundle/Contents" ] || fail "$item in the archive is not an application bundle"
special=$(find "$bundle" ! -type f ! -type d ! -type l -print -quit)
[ -z "$special" ] || fail "the bundle holds a special file: ${special#"$unpacked/"}"
linked=$(find "$bundle" -type f -links +1 -print -quit)
[ -z "$linked" ] || fail "the bundle holds a hard link: ${linked#"$unpacked/"}"
while IFS= read -r -d '' link; do
  target=$(readlink -- "$link")
  case $target in
    /*) fail "the bundle holds a symbolic link to an absolute path: ${link#"$unpacked/"}" ;;
  esac
  resolved=$(realpath -m -- "$link" 2>/dev/null) ||
    fail "the bundle holds a symbolic link that cannot be resolved: ${link#"$unpacked/"}"
  case $resolved in
    "$bundle" | "$bundle"/*) ;;
    *) fail "the bundle holds a symbolic link that leads out of it: ${link#"$unpacked/"}" ;;
  esac
done < <(find "$bundle" -type l -print0)

# 5. Root's, readable by everyone, writable by root only.
chown -R -h 0:0 -- "$bundle"
chmod -R u+rwX,go+rX,go-w,ug-s -- "$bundle"

# 6. The swap.
if [ ! -e "$destination" ]; then
  mv -T -- "$bundle" "$destination" || fail "cannot move the bundle to $destination"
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
exchange "$bundle" "$destination" || status=$?
case $status in
  0) ;; # the old bundle is now inside $work and goes with it
  3)
    # Two renames inside one folder: the place is empty only between them, and a failure of
    # the second puts the old bundle back.
    mv -T -- "$destination" "$work/old" || fail "cannot move the old bundle aside"
    if ! mv -T -- "$bundle" "$destination"; then
      mv -T -- "$work/old" "$destination"
      fail "cannot move the bundle to $destination"
    fi
    ;;
  *) fail "cannot exchange $destination with the new bundle" ;;
esac
exit 0
