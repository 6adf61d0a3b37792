#!/bin/sh
# `cmake --install` lays out a working agent folder: the host, the agent's libraries and the
# plug-in where the host looks for them, and nothing that a run of the build's folder left.
#   install_test.sh <build folder> <examples folder>
set -eu
build=$1
examples=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/installed
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in edrhost edrtelmStore.dll telmBase.dll; do
  [ -e "$prefix/$file" ] || { echo "missing from the installed folder: $file"; exit 1; }
done
ls "$prefix/plugins/"*EDRWhitelist* >/dev/null 2>&1 || { echo "no plug-in in plugins/"; exit 1; }

# What runs of an agent folder leave there (a store, local policy files, a staged file) does not
# come along. Shown with the build's own install rule run on a copy of the folder that holds
# such files: the build's folder itself is never touched, since other tests copy it meanwhile.
left=$work/left-behind
cp -a "$build/agent" "$left"
touch "$left/WhiteList.dat" "$left/WhiteList.dat-journal" "$left/plugins/TrustFile_p.xml" \
  "$left/plugins/TrustFile_p.xml.tmp"
rule=$build/agent-build/cmake_install.cmake
sed "s|\"$build/agent/\"|\"$left/\"|" "$rule" > "$work/install-left.cmake"
grep -q "\"$left/\"" "$work/install-left.cmake" ||
  { echo "the agent folder's install rule is not in $rule"; exit 1; }
cmake -DCMAKE_INSTALL_PREFIX="$work/from-left" -P "$work/install-left.cmake" >/dev/null
[ -e "$work/from-left/edrhost" ] || { echo "the install rule installed nothing"; exit 1; }
if find "$work/from-left" -name 'WhiteList.dat*' -o -name 'TrustFile_*' | grep -q .; then
  echo "what a run left was installed:"; find "$work/from-left" -name 'WhiteList.dat*' -o -name 'TrustFile_*'
  exit 1
fi
"$prefix/edrhost" --json apply "$examples/policy-all-lists.xml" > "$prefix/out.json"
grep -q 'Policy content is writen to db succesful!' "$prefix/out.json" ||
  { echo "the installed agent did not apply the example:"; cat "$prefix/out.json"; exit 1; }
echo "installed agent folder works: $prefix"
