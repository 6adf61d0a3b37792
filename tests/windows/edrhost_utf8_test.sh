#!/bin/sh
# edrhost.exe takes its arguments as wide text and hands them on as UTF-8, and writes UTF-8,
# whatever the ANSI code page (make windows-test runs it in 1252 and in 936): a hit report's
# texts outside the page reach the host object whole, and --json prints them as they are.
#   edrhost_utf8_test.sh BUILD_DIR   (WINE and WINEPREFIX may be set)
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/edrhost-utf8.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$build/agent" "$work/agent"
plcId='策略-é'
title='Título 标题 😀'
content='mimikatz.exe 已阻止'
env -u DISPLAY WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all \
  WINEDLLOVERRIDES=mscoree,mshtml= "${WINE:-wine}" "$work/agent/edrhost.exe" --json \
  hit "$plcId" "$title" "$content" >"$work/out.json"
expected="\"alarmContent\":\"$content\",\"alarmTitle\":\"$title\""
if ! grep -F '"event":"hit"' "$work/out.json" | grep -F "$expected" | grep -qF "\"plcId\":\"$plcId\""; then
  echo "the hit report did not arrive whole; edrhost.exe printed:"
  cat "$work/out.json"
  exit 1
fi
echo "the hit report arrived whole: $expected"
