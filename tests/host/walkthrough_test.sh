#!/bin/sh
# The walkthrough of docs/edrhost.md is what `make demo` prints: its line about the build,
# then scripts/demo.sh run on the build's agent folder, its temporary folder's name written as
# the page writes it, byte for byte.
#   walkthrough_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-walkthrough-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The page's block: from "$ make demo" to the fence that closes it.
awk '/^\$ make demo$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$source_dir/docs/edrhost.md" >"$work/page"
# make demo's line about its build, for the default build folder, comes first.
{
  "$source_dir/scripts/demo.sh" --build-line build
  "$source_dir/scripts/demo.sh" "$build_dir"
} | sed -E "s#${TMPDIR:-/tmp}/edr-demo-[A-Za-z0-9]{6}#/tmp/edr-demo-XXXXXX#g" >"$work/demo"
if ! diff -u "$work/page" "$work/demo"; then
  echo "The walkthrough of docs/edrhost.md differs from make demo's output (above: - page, + demo)." >&2
  exit 1
fi
