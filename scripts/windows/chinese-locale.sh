#!/bin/sh
# Makes the zh_CN.UTF-8 locale available, in which Wine runs a program with the Chinese
# ANSI code page (936) and still names files in UTF-8. Does nothing when it is there.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then exit 0; fi
"$ROOT/scripts/install-packages.sh" locales
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Generating the zh_CN.UTF-8 locale for the Windows tests' second run"
if grep -q '^# *zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  $SUDO sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
elif ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
fi
$SUDO locale-gen >/dev/null
