#!/bin/sh
# Fails when a tracked C++ file is not formatted as .clang-format has it, naming the files.
# `clang-format -i <file>` mends one.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-packages.sh clang-format
unformatted=""
for file in $(git ls-files '*.cpp' '*.h'); do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted="$unformatted $file"
  fi
done
if [ -n "$unformatted" ]; then
  echo "not formatted as .clang-format has it (clang-format -i FILE mends it):" >&2
  for file in $unformatted; do echo "  $file" >&2; done
  exit 1
fi
echo "every C++ file is formatted"
