#!/bin/sh
# What a user meets after an earlier `sudo make`: `make clean` on a build folder that root left
# stops with one clear message (how to remove it), not a "Permission denied" per file; and the
# command that a user without sudo is given for root installs without questions, and the user
# is told to run again the make command that they typed. The user
# works on a copy of the Makefile and the scripts in a folder of its own, since the tree may
# lie where only root can read (/root).
#   root_left_folder_test.sh SOURCE_DIR
# Needs root (to leave a folder to root and to run as another user); skipped (77) otherwise.
set -eu
src=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1; then
  echo "skipped: needs root and setpriv"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-root-folder-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/src"
cp -R "$src/Makefile" "$src/scripts" "$work/src/"
chmod -R a+rX "$work/src"
tree=$work/src
for i in 1 2 3 4 5 6 7 8 9; do mkdir -p "$work/build/dir$i" && : >"$work/build/dir$i/file"; done
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@" </dev/null; }
fail() { echo "$1"; cat "$work/out"; exit 1; }

status=0
as_user make -C "$tree" --no-print-directory clean BUILD_DIR="$work/build" >"$work/out" 2>&1 ||
  status=$?
[ "$status" -ne 0 ] || fail "make clean succeeded on a folder it cannot remove:"
grep -q "sudo rm -rf $work/build" "$work/out" || fail "make clean does not say how to remove it:"
! grep -q "Permission denied" "$work/out" || fail "make clean tried to remove it anyway:"
[ -d "$work/build/dir1" ] || fail "the folder is gone"

status=0
as_user "$tree/scripts/install-packages.sh" edr-no-such-package >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "install-packages.sh exited with $status:"
grep -q "^    export DEBIAN_FRONTEND=noninteractive && apt-get update && apt-get install -y edr-no-such-package$" \
  "$work/out" || fail "the command for root is not the non-interactive one:"

# Through make, the message names the command that was typed.
as_user make -C "$tree" --no-print-directory demo BUILD_DIR="$work/other-build" \
  PACKAGES=edr-no-such-package >"$work/out" 2>&1 && fail "make demo went on without the package:"
grep -q "then run make demo again" "$work/out" || fail "the command typed is not named:"
echo "ok"
