#!/bin/sh
# edrhost.exe check: the dry run in a scratch copy of the agent folder under Windows' rules,
# where the copied DLLs stay loaded until the copy's host has ended. The report tells what the
# apply that follows does (the rules it adds included), the agent folder stays byte for byte,
# and the scratch copy is gone from the user's Temp folder. A list that a later one of its
# kind takes the place of is named with its rule.
#   edrhost_check_test.sh BUILD_DIR SOURCE_DIR   (WINE and WINEPREFIX may be set)
set -eu
build=$(cd "$1" && pwd)
examples=$(cd "$2" && pwd)/examples
prefix=${WINEPREFIX:-$build/wineprefix}
work=$(mktemp -d "${TMPDIR:-/tmp}/edrhost-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$build/agent" "$work/agent"
cp "$examples/policy-all-lists.xml" "$examples/policy-all-lists-changed.xml" "$work/"
edrhost() {
  env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    "${WINE:-wine}" "$work/agent/edrhost.exe" "$@"
}
scratch_copies() { find "$prefix"/drive_c/users/*/Temp -maxdepth 1 -name 'edrhost-check-*' | wc -l; }
snapshot() { (cd "$work/agent" && find . -type f | sort | xargs sha256sum); }

cd "$work"
edrhost apply policy-all-lists.xml >/dev/null
before_copies=$(scratch_copies)
snapshot >"$work/before"
edrhost --json check policy-all-lists-changed.xml >"$work/check.json"
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after"; then
  echo "the dry run changed the agent folder"
  exit 1
fi
if [ "$(scratch_copies)" != "$before_copies" ]; then
  echo "the dry run left its scratch copy in Temp:"
  ls -d "$prefix"/drive_c/users/*/Temp/edrhost-check-*
  exit 1
fi
for fact in '"event":"change","state":"changed","write":"done"' \
  '"added":"1","change":"changed","dropped":"0","event":"list","kept":"2","left-out":"0","list":"black3"' \
  '"added":"0","change":"unchanged","dropped":"0","event":"list","kept":"2","left-out":"0","list":"white0"' \
  '{"event":"added","list":"black3","rule":"DnsType=\"2\" DnsName=\"phishing.example.org\""}' \
  'WhiteListUpdateType\":\"2\"'; do
  if ! grep -qF "$fact" "$work/check.json"; then
    echo "the report lacks $fact; edrhost.exe printed:"
    cat "$work/check.json"
    exit 1
  fi
done
# Two enabled lists of one kind: the report names the earlier one and its rule, not kept.
printf '%s' '<policy plcId="twice"><list WhiteListType="3" state="enabled"><item DnsName="a.example"/></list><list WhiteListType="3" state="enabled"><item DnsName="b.example"/></list></policy>' >"$work/twice.xml"
edrhost --json check twice.xml >"$work/twice.json"
for fact in '{"element":"1","event":"dropped","kept-element":"2","list":"white3","name":"DNS white list","rules":"1"}' \
  '{"element":"1","event":"not-kept","list":"white3","rule":"DnsName=\"a.example\""}' \
  '{"event":"added","list":"white3","rule":"DnsName=\"b.example\""}'; do
  if ! grep -qF "$fact" "$work/twice.json"; then
    echo "the report of two lists of one kind lacks $fact; edrhost.exe printed:"
    cat "$work/twice.json"
    exit 1
  fi
done
edrhost --json apply policy-all-lists-changed.xml >"$work/apply.json"
if ! grep -F '"event":"notify"' "$work/apply.json" | grep -qF 'WhiteListUpdateType\":\"2\"'; then
  echo "the apply after the dry run did not announce update type 2:"
  cat "$work/apply.json"
  exit 1
fi

# A check ended outright (the Wine process killed, as TerminateProcess ends it, which nothing
# can catch) leaves its copy and the copy's lock; the next check removes both, since the lock
# went with its owner. The policy is large enough for the check to be caught while it runs.
awk 'BEGIN { print "<policy plcId=\"large\"><list WhiteListType=\"0\" state=\"enabled\">";
  for (i = 0; i < 20000; i++) printf "<item Name=\"rule-%d.exe\" Md5=\"%032d\"/>\n", i, i;
  print "</list></policy>" }' >"$work/large.xml"
left=$before_copies
for attempt in 1 2 3; do
  edrhost check large.xml >/dev/null 2>&1 &
  check=$!
  for _ in $(seq 1 3000); do
    [ "$(scratch_copies)" -gt "$before_copies" ] && break
    sleep 0.01
  done
  kill -9 "$check" 2>/dev/null || true
  wait "$check" 2>/dev/null || true
  left=$(scratch_copies)
  [ "$left" -gt "$before_copies" ] && break
done
if [ "$left" -le "$before_copies" ]; then
  echo "no check was caught before it ended"
  exit 1
fi
# The system lets go of a killed process's handles, and so of its locks, a moment after its
# end: a check then may still find the lock held, and leaves the copy for the next.
for _ in 1 2 3 4 5; do
  edrhost check policy-all-lists.xml >/dev/null
  [ "$(scratch_copies)" = "$before_copies" ] && break
  sleep 1
done
if [ "$(scratch_copies)" != "$before_copies" ]; then
  echo "the copy of a check that was killed outright was not reclaimed by the next one:"
  ls -d "$prefix"/drive_c/users/*/Temp/edrhost-check-*
  exit 1
fi
echo "the dry run told what the apply did, and left the agent folder and Temp as they were;"
echo "a killed check's copy was removed by the next check"
