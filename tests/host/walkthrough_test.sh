#!/bin/sh
# The README's walkthrough is what `make demo` prints: its line about the build, then
# scripts/demo.sh run on the build's agent folder, its temporary folder's name written as the
# README writes it, byte for byte.
#   walkthrough_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-walkthrough-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The README's block: from "$ make demo" to the fence that closes it.
awk '/^\$ make demo$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$source_dir/README.md" >"$work/readme"
# make demo's line about its build, for the default build folder, comes first.
{
  "$source_dir/scripts/demo.sh" --build-line build
  "$source_dir/scripts/demo.sh" "$build_dir"
} | sed -E "s#${TMPDIR:-/tmp}/edr-demo-[A-Za-z0-9]{6}#/tmp/edr-demo-XXXXXX#g" >"$work/demo"
if ! diff -u "$work/readme" "$work/demo"; then
  echo "The README's walkthrough differs from make demo's output (above: - README, + demo)." >&2
  exit 1
fi
