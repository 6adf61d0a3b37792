#!/bin/sh
# Runs the reliability suite (crash kills, faults, load) of a build folder:
#   scripts/reliability.sh [BUILD_DIR]     (default: build)
# The folder must have been built. Each test may take at most RELIABILITY_TEST_TIMEOUT
# seconds (default 240) and the whole suite RELIABILITY_TIMEOUT seconds (default 900), so a
# hang fails the run instead of stalling it. A sanitizer build gets the sanitizers' options
# that CI uses unless they are set already.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/CTestTestfile.cmake" ] || {
  echo "reliability.sh: $BUILD_DIR is not a configured build folder" >&2
  exit 2
}
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4
# (intercept_tls_get_addr=0: see .ci/run.)
: "${ASAN_OPTIONS:=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
: "${TSAN_OPTIONS:=halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/.ci/tsan.supp}"
export ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
cd "$BUILD_DIR"
exec timeout --kill-after=30 "${RELIABILITY_TIMEOUT:-900}" \
  ctest --output-on-failure -j "$JOBS" -L reliability --timeout "${RELIABILITY_TEST_TIMEOUT:-240}"
