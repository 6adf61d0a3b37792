#!/bin/sh
# The Windows set-up run by a user who cannot become root: one message with the commands for
# root (the deb-src entries from the machine's sources, here made-up ones), never "sudo: not
# found" or sudo's own complaint, never a file of the user's tree for root to run, and nothing
# written; the printed commands write the entries; run through make, it names the make command
# to run again. The user works on a copy of the scripts in a folder of its own, since the
# tree may lie where only root can read (/root).
#   windows_setup_as_user_test.sh SOURCE_DIR
# Needs root (to run as another user); skipped (77) otherwise.
set -eu
src=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1; then
  echo "skipped: needs root and setpriv"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-windows-user-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/apt/sources.list.d" "$work/bin" "$work/src"
cp -R "$src/Makefile" "$src/scripts" "$work/src/"
chmod -R a+rX "$work/src"
tree=$work/src
printf 'Types: deb\nURIs: file:/srv/mirror/debian\nSuites: bookworm\nComponents: main\n' \
  >"$work/apt/sources.list.d/debian.sources"
# A sudo that wants a password, which there is no terminal to ask for.
printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$work/bin/sudo"
chmod 755 "$work/bin/sudo"
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" EDR_APT_DIR="$work/apt" \
    "$@" </dev/null
}
fail() { echo "$1"; cat "$work/out"; exit 1; }

for path in /usr/bin:/bin "$work/bin:/usr/bin:/bin"; do
  status=0
  as_user PATH="$path" sh "$tree/scripts/windows/system-setup.sh" "$work/build" >"$work/out" 2>&1 ||
    status=$?
  [ "$status" -eq 1 ] || fail "system-setup.sh exited with $status:"
  [ "$(grep -c "^Only root can do that" "$work/out")" -eq 1 ] || fail "not one message for root:"
  grep -q "^      'URIs: file:/srv/mirror/debian' \\\\$" "$work/out" ||
    fail "the deb-src entries are not the machine's:"
  ! grep -q "sudo:" "$work/out" || fail "sudo's own words came through:"
  ! grep -qF -e "$tree" -e "system-setup.sh" "$work/out" ||
    fail "root is asked to run a file of the user's tree:"
  [ ! -e "$work/apt/sources.list.d/edr-deb-src.sources" ] || fail "it wrote the entries itself:"
done

# The commands as printed, indent and all, write the entries that deb-src-entries.sh gives.
sed -n '/^    printf/,/edr-deb-src.sources$/p' "$work/out" >"$work/commands"
sh "$work/commands" || fail "the printed commands fail:"
EDR_APT_DIR=$work/apt sh "$tree/scripts/windows/deb-src-entries.sh" >"$work/expected"
diff "$work/expected" "$work/apt/sources.list.d/edr-deb-src.sources" >"$work/out" 2>&1 ||
  fail "the printed commands write other entries:"

# Through make, the message names the command that was typed.
rm "$work/apt/sources.list.d/edr-deb-src.sources"
as_user PATH=/usr/bin:/bin make -C "$tree" --no-print-directory windows-test WIN_BUILD="$work/build" >"$work/out" 2>&1 &&
  fail "make windows-test went on without root's part:"
grep -q "then run make windows-test again" "$work/out" || fail "the command typed is not named:"
! grep -qF -e "$tree" -e "system-setup.sh" "$work/out" ||
  fail "root is asked to run a file of the user's tree:"
echo "ok"
