#!/bin/sh
# Runs clang-tidy (the checks of .clang-tidy) over every C++ source that the build in BUILD_DIR
# (default: build) compiles, with the build's own compile commands, and over the project's
# headers that they include; fails, naming the findings, when there is one. Four at a time.
#   scripts/clang-tidy.sh [BUILD_DIR]
# The build folder must have been configured (CMake writes compile_commands.json there); the
# sources that only the Windows build compiles are not in it and are not checked here.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
./scripts/install-packages.sh clang-tidy
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "clang-tidy.sh: no $BUILD/compile_commands.json; configure the build first (make configure)" >&2
  exit 2
fi
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4
# The project's folders only: not the build's own generated files, not the system's headers.
FOLDERS='(agent|bench|fuzz|interfaces|platform|plugin|tests|text|xml)'
# A header is named by the path it was found through, mostly one in a layer's view in the
# build (cmake/EdrLayers.cmake), which leads to the same folders.
VIEWS="$(cd "$BUILD" && pwd)/header-views/[^/]+"
out=$(mktemp "${TMPDIR:-/tmp}/edr-clang-tidy-XXXXXX.log")
trap 'rm -f "$out"' EXIT
status=0
run-clang-tidy -p "$BUILD" -j "$JOBS" -quiet -header-filter="^($ROOT|$VIEWS)/$FOLDERS/" \
  "^$ROOT/$FOLDERS/" >"$out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # The findings, each once (a header's come from every source that includes it), without
  # the colours that clang-tidy gives them.
  esc=$(printf '\033')
  sed "s/$esc\[[0-9;]*m//g" "$out" | grep -E '^/.*: (warning|error): ' | sort -u >&2 ||
    cat "$out" >&2
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
