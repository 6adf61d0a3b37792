#!/bin/sh
# Runs one case of the Microsoft-ABI test host under Wine, in a fresh copy of the build's agent
# folder: the host sits beside edrhost.exe, since the plug-in finds the store library, the
# base library and the store's WhiteList.dat in the folder of the host's executable. The copy
# is removed afterwards.
#
#   run_msvc_host.sh BUILD_DIR CASE [COUNT]
#     CASE: calls | reload | hit-reports | unload-race | release-race | exit (see host_main.cpp)
#   WINE (default: wine) and WINEPREFIX (default: BUILD_DIR/wineprefix) may be set.
#
# The unload race runs on one CPU (taskset -c 0): there the host's thread is the likeliest to
# unload the library while the policy's worker is still returning through it.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR CASE [COUNT]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
case_name=$2
host=$build/tests/windows/msvc_host.exe
[ -f "$host" ] || { echo "$host is not built" >&2; exit 2; }
[ -d "$build/agent/plugins" ] || { echo "$build/agent is not assembled" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/msvc-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
cp -R "$build/agent" "$work/agent"
# A store or local policy file that a run in the build's own folder left would make the first
# delivery look unchanged.
rm -f "$work/agent/WhiteList.dat" "$work/agent/plugins/"TrustFile_*.xml
cp "$host" "$work/agent/msvc_host.exe"

one_cpu=""
[ "$case_name" = unload-race ] && one_cpu="taskset -c 0"
shift
# The output is shown as it comes, and kept for the check below.
# shellcheck disable=SC2086
{ env -u DISPLAY WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= $one_cpu "${WINE:-wine}" "$work/agent/msvc_host.exe" "$@" ||
    echo $? >"$work/status"; } | tee "$work/output.txt"
status=$(cat "$work/status" 2>/dev/null || echo 0)
# Wine's crash handler ends a crashed process with status 0: only the host's own last line
# tells that the case ran to its end.
if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$work/output.txt")" != "PASS $case_name" ]; then
  echo "FAIL: msvc_host.exe $* ended with status $status, without its PASS line"
  exit 1
fi
