#!/bin/sh
# Stops early, with one clear message, when this user cannot write into the build folder
# (typically one left by an earlier `sudo make ...`): otherwise CMake and the compiler fail
# with a screenful of "Permission denied".
#   check-build-folder.sh FOLDER
set -eu
folder=$1
[ -e "$folder" ] || exit 0
blocked=$(find "$folder" ! -writable -print -quit 2>/dev/null || true)
[ -w "$folder" ] || blocked=$folder
[ -z "$blocked" ] && exit 0
owner=$(stat -c %U "$blocked" 2>/dev/null || echo "another user")
echo "The build folder $folder cannot be written by $(id -un): $blocked belongs to $owner" >&2
echo "(an earlier 'sudo make ...' leaves it so; building needs no root once the packages are there)." >&2
echo "Remove it and build again:" >&2
if [ "$owner" = root ]; then
  echo "    sudo rm -rf $folder" >&2
else
  echo "    rm -rf $folder    (as $owner or root)" >&2
fi
echo "or build elsewhere: make BUILD_DIR=<folder> ..." >&2
exit 1
