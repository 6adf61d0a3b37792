#!/bin/sh
# Builds the libFuzzer targets of fuzz/ in build-fuzz (clang, -fsanitize=fuzzer,address,
# undefined) and runs each for SECONDS (default 60), seeded from examples/ and the test
# files. Corpora grow in build-fuzz/corpus/<target>; a crash is written to
# build-fuzz/artifacts/ and makes the script fail once every target has run.
#   usage: scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-60}
BUILD=$ROOT/build-fuzz
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

./scripts/install-packages.sh clang libclang-rt-14-dev cmake make pkg-config libtinyxml-dev \
  libjsoncpp-dev libsqlite3-dev libssl-dev libgtest-dev
cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets

mkdir -p "$BUILD/artifacts"
failed=""
for target in fuzz_local_file_reader fuzz_printed_lists_match fuzz_policy_intake fuzz_text_convert fuzz_xml_nesting fuzz_xml_subset; do
  corpus=$BUILD/corpus/$target
  mkdir -p "$corpus"
  cp examples/*.xml tests/localfile/testdata/*.xml "$corpus/"
  echo "== $target: $SECONDS_EACH s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$BUILD/bin/$target" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 \
         -max_len=262144 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" \
         "$corpus"; then
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "crashes found by:$failed (see $BUILD/artifacts)" >&2
  exit 1
fi
echo "no crash in ${SECONDS_EACH} s per target"
