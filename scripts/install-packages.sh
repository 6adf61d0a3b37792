#!/bin/sh
# Installs the Debian packages named on the command line that are not installed yet.
#   install-packages.sh [--log FILE] PACKAGE...
# Does nothing at all (no apt-get update either) when every one is already there. Otherwise it
# prints one line per step and sends apt's own output to FILE (default: a new file in /tmp).
# It needs root: as root it runs apt-get itself, as a user through sudo. Where sudo is missing
# or refuses, it installs nothing: it names the missing packages and the one command for root
# to run, and exits with 1. EDR_TYPED_COMMAND is the command the user is told to run again
# (make passes its own).
set -eu
log=""
if [ "${1:-}" = "--log" ]; then
  [ $# -ge 2 ] || { echo "install-packages.sh: --log needs a file" >&2; exit 2; }
  log=$2
  shift 2
fi

missing=""
count=0
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
    count=$((count + 1))
  fi
done
[ -z "$missing" ] && exit 0
echo "Missing Debian packages:$missing"

# Tells what root has to do, when this user cannot do it.
refuse() {
  echo "They can only be installed as root, and $1." >&2
  echo "Ask root to run this once, then run ${EDR_TYPED_COMMAND:-make} again (no root needed from then on):" >&2
  echo "    export DEBIAN_FRONTEND=noninteractive && apt-get update && apt-get install -y$missing" >&2
  exit 1
}

# shellcheck source=scripts/root-access.sh
. "$(dirname "$0")/root-access.sh"
root_access

if [ -n "$log" ]; then
  mkdir -p "$(dirname "$log")"
  : >"$log"
else
  log=$(mktemp "${TMPDIR:-/tmp}/edr-install-packages-XXXXXX.log")
fi
echo "apt's output goes to $log"

# shellcheck disable=SC2086
step "apt-get update" $as_root apt-get update -q
[ "$count" -eq 1 ] && what="1 package" || what="$count packages"
# shellcheck disable=SC2086
step "apt-get install ($what)" $as_root apt-get install -y -q $missing
