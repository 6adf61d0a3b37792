#!/bin/sh
# The shipped binaries of an agent folder carry nothing of a test: no file holds the name of
# the services table that a test program exports (a shipped module that looked it up would
# let any program that exports it change what the module loads and where it writes), and no
# file exports a function of the test seams (platform/platform_testing.h).
# no_test_seams_test.sh AGENT_FOLDER [OBJDUMP]: with OBJDUMP, the folder is a Windows one.
set -eu
folder="$1"
objdump="${2:-}"
[ -d "$folder" ] || { echo "no folder $folder"; exit 1; }

exports_of() {
  if [ -n "$objdump" ]; then
    # The names of a PE file's export table, as objdump -p lists them ("[   0] Name").
    "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p'
  else
    nm -D --defined-only "$1" 2>/dev/null | awk '{print $NF}'
  fi
}

checked=0
failed=0
for file in "$folder"/* "$folder"/plugins/*; do
  # A binary: the host, the libraries, the plug-in (ELF or PE).
  [ -f "$file" ] || continue
  case "$file" in *.debug) continue ;; esac
  case "$(head -c 4 "$file" | od -An -c | tr -d ' ')" in
    177ELF* | MZ*) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  if grep -q -a -e EdrPlatformServicesForTesting "$file"; then
    echo "$file holds the name of the test programs' services table"
    failed=1
  fi
  seams=$(exports_of "$file" | grep -e 'ForTesting' || true)
  if [ -n "$seams" ]; then
    echo "$file exports test seams:" $seams
    failed=1
  fi
done
# Every binary of an agent folder: the host, the store and base libraries and the plug-in.
[ "$checked" -ge 4 ] || { echo "only $checked files in $folder"; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "$checked shipped files, none with a test seam"
