#!/bin/sh
# `cmake --install` lays out a working agent folder: the host, the agent's libraries and the
# plug-in where the host looks for them, and nothing that a run of the build's folder left.
#   install_test.sh <build folder> <examples folder>
set -eu
build=$1
examples=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/edr-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
# A store beside the build's agent folder must not come along.
touch "$build/agent/WhiteList.dat.install-test" 2>/dev/null || true
cmake --install "$build" --prefix "$prefix" >/dev/null
rm -f "$build/agent/WhiteList.dat.install-test"
for file in edrhost edrtelmStore.dll telmBase.dll; do
  [ -e "$prefix/$file" ] || { echo "missing from the installed folder: $file"; exit 1; }
done
ls "$prefix/plugins/"*EDRWhitelist* >/dev/null 2>&1 || { echo "no plug-in in plugins/"; exit 1; }
if ls "$prefix" | grep -q '^WhiteList\.dat'; then echo "a store was installed"; exit 1; fi
"$prefix/edrhost" --json apply "$examples/policy-all-lists.xml" > "$prefix/out.json"
grep -q 'Policy content is writen to db succesful!' "$prefix/out.json" ||
  { echo "the installed agent did not apply the example:"; cat "$prefix/out.json"; exit 1; }
echo "installed agent folder works: $prefix"
