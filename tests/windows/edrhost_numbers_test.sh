#!/bin/sh
# edrhost.exe refuses a function code or a --min-level beyond 32 bits, as the Linux build does:
# on Windows `long` has 32 bits in both widths, so a number parsed into one saturates at
# 0xFFFFFFFF instead of being seen as too large. Each case must end with the usage status (2)
# and its message; the largest 32-bit number is still taken.
#   edrhost_numbers_test.sh BUILD_DIR   (WINE and WINEPREFIX may be set)
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/edrhost-numbers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$build/agent" "$work/agent"
run() {
  status=0
  env -u DISPLAY WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= "${WINE:-wine}" "$work/agent/edrhost.exe" "$@" \
    >"$work/out" 2>&1 || status=$?
}
failed=0
# "status message" per set of arguments.
for case in "code 4294967296|not a function code: 4294967296" \
            "code 0x100000000|not a function code: 0x100000000" \
            "code 18446744073709551616|not a function code: 18446744073709551616" \
            "--min-level 4294967296 open|not a level: 4294967296"; do
  arguments=${case%%|*}
  message=${case#*|}
  # shellcheck disable=SC2086
  run $arguments
  if [ "$status" -ne 2 ] || ! grep -qF "$message" "$work/out"; then
    echo "FAIL: edrhost.exe $arguments ended with $status, not 2 with \"$message\":"
    cat "$work/out"
    failed=1
  fi
done
# The largest code of 32 bits is a code: the step runs (a code the plug-in does not know).
run code 0xFFFFFFFF
if [ "$status" -eq 2 ]; then
  echo "FAIL: edrhost.exe code 0xFFFFFFFF was refused:"
  cat "$work/out"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "numbers beyond 32 bits refused, 0xFFFFFFFF taken"
exit "$failed"
