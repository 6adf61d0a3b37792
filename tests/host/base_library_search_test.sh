#!/bin/sh
# The base library comes only from places an administrator controls. A copy of the agent
# folder without its telmBase.dll sends a hit report while a working telmBase.dll lies in one
# other place at a time: the current folder, a folder on PATH, and on POSIX a folder in
# LD_LIBRARY_PATH and the current folder named by an empty entry of it. In each the report
# gets no parameter, with the loader's failure line for the bare name as before; with the
# library back beside the host the same run gets its parameter.
#   base_library_search_test.sh BUILD_DIR [wine]   (WINE and WINEPREFIX may be set)
set -eu
build=$(cd "$1" && pwd)
platform=${2:-posix}
work=$(mktemp -d "${TMPDIR:-/tmp}/base-library-search.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$build/agent" "$work/agent"
mv "$work/agent/telmBase.dll" "$work/telmBase.dll"
mkdir "$work/current" "$work/on-path" "$work/library-path"

# Runs the host from the current folder, with the on-path folder first on PATH and the
# library-path folder (followed by $1, such as ":" for an empty entry) in LD_LIBRARY_PATH.
if [ "$platform" = wine ]; then
  exe=edrhost.exe
  run_host() {
    env -u DISPLAY WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all \
      WINEDLLOVERRIDES=mscoree,mshtml= WINEPATH="Z:$(printf '%s' "$work/on-path" | tr / '\\')" \
      "${WINE:-wine}" "$work/agent/$exe" open hit p t c
  }
  cases="current on-path"
else
  exe=edrhost
  run_host() {
    PATH="$work/on-path:$PATH" LD_LIBRARY_PATH="$work/library-path$1" "$work/agent/$exe" \
      open hit p t c
  }
  cases="current on-path library-path library-path-empty-entry"
fi

bare_name_failure=' Error CTelmModule::LoadModule_And_InitBus LoadLibrary fail：telmBase.dll ,error=0000007E'
cd "$work/current"
for case in $cases; do
  extra=""
  case $case in
  library-path-empty-entry)
    cp "$work/telmBase.dll" "$work/current/"
    extra=":"
    ;;
  *) cp "$work/telmBase.dll" "$work/$case/" ;;
  esac
  run_host "$extra" >"$work/out" 2>&1 || true
  rm -f "$work/current/telmBase.dll" "$work/on-path/telmBase.dll" "$work/library-path/telmBase.dll"
  if grep -q 'hit     code 0x2105' "$work/out" ||
    ! grep -qF '(no parameter: the base library could not make one)' "$work/out"; then
    echo "a telmBase.dll planted in $case made the hit's parameter; $exe printed:"
    cat "$work/out"
    exit 1
  fi
  if ! grep -qF "$bare_name_failure" "$work/out"; then
    echo "$case: the loader's line for the bare name is not '$bare_name_failure'; $exe printed:"
    cat "$work/out"
    exit 1
  fi
done

mv "$work/telmBase.dll" "$work/agent/telmBase.dll"
run_host "" >"$work/out" 2>&1 || true
if ! grep -q 'hit     code 0x2105' "$work/out"; then
  echo "with telmBase.dll beside the host the hit got no parameter; $exe printed:"
  cat "$work/out"
  exit 1
fi
echo "no planted telmBase.dll was loaded ($cases); the one beside the host was"
