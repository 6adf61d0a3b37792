#!/bin/sh
# The store library exports the seven DB_ functions and nothing else.
set -eu
library="$1"
expected="DB_FreeDbRecord
DB_NewDbRecord
DB_SQLClose
DB_SQLExecute
DB_SQLExecute_Batch
DB_SQLOpen
DB_SQLRead"
# Linker-made markers are no exports of the code.
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' |
  grep -v -x -e _init -e _fini -e _edata -e _end -e __bss_start | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports of $library:"
  echo "$actual"
  exit 1
fi
case "$(basename "$library")" in
  edrtelmStore.dll) ;;
  *) echo "library file is not named edrtelmStore.dll: $library"; exit 1 ;;
esac
