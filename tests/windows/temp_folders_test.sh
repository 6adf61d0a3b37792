#!/bin/sh
# A test program that loads DLLs copied into its temporary folders leaves none of those folders
# behind once it has ended: the files of loaded DLLs cannot be deleted while the process runs,
# so they go right after its end.
#   temp_folders_test.sh BUILD_DIR   (WINE and WINEPREFIX set)
set -eu
build=$1
wine=${WINE:-wine}
export WINEDEBUG=-all
temp=$(env -u DISPLAY "$wine" cmd /c 'echo %TEMP%' | tr -d '\r')
temp=$(env -u DISPLAY winepath -u "$temp" 2>/dev/null | tr -d '\r')
[ -d "$temp" ] || { echo "no Wine temporary folder: $temp"; exit 1; }
# The test folders' names, sorted.
listing() {
  for folder in "$temp"/edr-test-*; do [ -e "$folder" ] && basename "$folder"; done | sort
}
before=$(mktemp "${TMPDIR:-/tmp}/edr-temp-before.XXXXXX")
trap 'rm -f "$before"' EXIT
listing >"$before"
# Each of these loads the plug-in and the store library from a folder of its own.
env -u DISPLAY "$wine" "$build/bin/shell_tests.exe" --gtest_filter='PolicyCycle.*' >/dev/null
for _ in $(seq 1 100); do
  left=$(listing | comm -13 "$before" - | wc -l)
  [ "$left" -eq 0 ] && exit 0
  sleep 0.1
done
echo "$left temporary folders of the test program are still in $temp:"
listing | comm -13 "$before" - | head
exit 1
