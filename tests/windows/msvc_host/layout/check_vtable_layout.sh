#!/bin/sh
# Checks the interfaces' tables in the Microsoft ABI against the binding order: clang, for
# a Microsoft target (the 32-bit one unless named), dumps the slots it gives every operation of
# the project's own interfaces/host_interfaces.h, and they must be those of
# expected_vtable_layout.txt (the order at the top of that header), on x64 as on x86. Fails,
# showing the difference, when a slot moved.
#
#   check_vtable_layout.sh CLANG PROJECT_ROOT [TARGET]
#     TARGET: i686-pc-windows-msvc (default) or x86_64-pc-windows-msvc
set -eu
# The listing's order must not depend on the locale that the suite runs in.
export LC_ALL=C
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 CLANG PROJECT_ROOT [TARGET]" >&2; exit 2; }
clang=$1
root=$2
target=${3:-i686-pc-windows-msvc}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$clang" --target="$target" -ffreestanding -fno-exceptions -fno-rtti -std=c++17 \
  -I"$root" -Xclang -fdump-vtable-layouts -c "$here/vtable_layout_probe.cpp" \
  -o "$work/probe.obj" >"$work/dump.txt"

# "<class> <slot> <operation>" for the whole table of each class, whose name is the last one
# quoted in the table's heading ("VFTable for 'IQamObject' in 'IFunPlugin' (15 entries).").
awk '
  BEGIN { split("IFunPlugin IEDRWhitelist FrameworkWhitelist IFunParam IParamElement", names, " ")
          for (i in names) wanted[names[i]] = 1 }
  /^VFTable for / { n = split($0, part, "\047"); class = part[n - 1]
                    keep = (class in wanted) && !(class in seen); seen[class] = 1; next }
  /^VFTable indices/ { keep = 0; next }
  keep && /^ *[0-9]+ \| / { line = $0; sub(/^ */, "", line)
                            slot = line; sub(/ .*/, "", slot)
                            sub(/^[0-9]+ \| /, "", line); sub(/ \[pure\]$/, "", line)
                            print class " " slot " " line }
' "$work/dump.txt" | sort -k1,1 -k2,2n >"$work/layout.txt"

grep -v '^#' "$here/expected_vtable_layout.txt" >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/layout.txt"; then
  echo "FAIL: the Microsoft ABI's slots differ from the binding order (- expected, + found)"
  exit 1
fi
echo "PASS: $(wc -l <"$work/layout.txt") slots of 5 tables are where the binding order puts them ($target)"
