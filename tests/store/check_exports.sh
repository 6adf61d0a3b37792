#!/bin/sh
# The store library exports the seven DB_ functions and nothing else.
# check_exports.sh LIBRARY [OBJDUMP]: with OBJDUMP, LIBRARY is a Windows DLL.
set -eu
library="$1"
expected="DB_FreeDbRecord
DB_NewDbRecord
DB_SQLClose
DB_SQLExecute
DB_SQLExecute_Batch
DB_SQLOpen
DB_SQLRead"
objdump="${2:-}"
if [ -n "$objdump" ]; then
  # A Windows DLL: the names of its export table, as objdump -p lists them ("[   0] Name").
  actual=$("$objdump" -p "$library" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
else
  # Linker-made markers are no exports of the code.
  actual=$(nm -D --defined-only "$library" | awk '{print $NF}' |
    grep -v -x -e _init -e _fini -e _edata -e _end -e __bss_start | sort)
fi
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports of $library:"
  echo "$actual"
  exit 1
fi
case "$(basename "$library")" in
  edrtelmStore.dll) ;;
  *) echo "library file is not named edrtelmStore.dll: $library"; exit 1 ;;
esac
