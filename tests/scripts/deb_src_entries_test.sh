#!/bin/sh
# The deb-src entries that the Windows set-up asks root to add mirror the machine's deb
# entries, in both forms of the apt sources, mirror addresses and Signed-By included; with no
# deb entry at all it says so and fails.
#   deb_src_entries_test.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-deb-src-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/out"; exit 1; }
mkdir -p "$work/apt/sources.list.d"
cat >"$work/apt/sources.list" <<'END'
# the local mirror
deb file:/srv/mirror/debian bookworm main contrib # and a comment
deb [ arch=amd64 signed-by=/etc/apt/keyrings/proxy.gpg ] file:/srv/proxy-cache/debian bookworm-updates main
deb-src file:/srv/not-a-deb-entry/debian bookworm main
END
cat >"$work/apt/sources.list.d/more.sources" <<'END'
Types: deb deb-src
URIs: file:/srv/m1/debian file:/srv/m2/debian
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
Enabled: no
URIs: file:/srv/disabled/debian
Suites: bookworm
Components: main

types: deb
uris: file:/srv/mirror/debian
suites: bookworm
components: main contrib
END
cat >"$work/expected" <<'END'
Types: deb-src
URIs: file:/srv/mirror/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: file:/srv/proxy-cache/debian
Suites: bookworm-updates
Components: main
Signed-By: /etc/apt/keyrings/proxy.gpg

Types: deb-src
URIs: file:/srv/m1/debian file:/srv/m2/debian
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----
END
EDR_APT_DIR=$work/apt sh "$src/scripts/windows/deb-src-entries.sh" >"$work/out" 2>&1 ||
  fail "deb-src-entries.sh failed:"
diff "$work/expected" "$work/out" || fail "not the expected entries:"

rm "$work/apt/sources.list" "$work/apt/sources.list.d/more.sources"
status=0
EDR_APT_DIR=$work/apt sh "$src/scripts/windows/deb-src-entries.sh" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "with no deb entry it exited with $status:"
grep -q "^No deb entry in $work/apt/sources.list" "$work/out" || fail "it does not say why:"
echo "ok"
