#!/bin/sh
# The walkthrough of docs/edrhost.md, in a fresh copy of the agent folder.
#   demo.sh [BUILD_DIR]
#   demo.sh --build-line BUILD_DIR   the line make demo prints before its quiet build
set -eu
if [ "${1:-}" = "--build-line" ]; then
  echo "Building the agent folder $2/agent/ (the build's output goes to $2/demo-build.log) ..."
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/edr-demo-XXXXXX")
trap 'rm -rf "$demo_dir"' EXIT
cp -R "$build_dir/agent" "$demo_dir/agent"
# A fresh agent: no store or local policy file from someone's earlier run of the build's own.
rm -f "$demo_dir/agent"/WhiteList.dat* "$demo_dir/agent/plugins"/TrustFile_*
host="$demo_dir/agent/edrhost"
examples="examples"
cd "$root"

run() {
  printf '\n$ edrhost'
  for arg in "$@"; do
    case "$arg" in
      *" "*) printf " \"%s\"" "$arg" ;;
      *) printf ' %s' "$arg" ;;
    esac
  done
  printf '\n'
  "$host" "$@"
}

echo "Agent folder: $demo_dir/agent"
echo "# 1. Apply a policy with rules in all eight lists: file, rows and an update of type 3."
run apply "$examples/policy-all-lists.xml"
echo
echo "# 2. Apply it again in a new life of the plug-in: unchanged, nothing is written."
run apply "$examples/policy-all-lists.xml"
echo
echo "# 3. Apply the changed version: only the black lists changed (update type 2)."
run apply "$examples/policy-all-lists-changed.xml"
echo
echo "# 4. Show the DNS black list table: the rows of both writes."
run show dns_blacklist
echo
echo "# 5. Another module reports a hit: it reaches the host object."
run hit demo-policy "Credential dumping tool" "mimikatz.exe was blocked"
echo
echo "# 6. Deliver the policy and close it: the rows and the local file go."
run apply "$examples/policy-all-lists-changed.xml" close
